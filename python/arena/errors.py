"""The exceptions of the package."""


class ArenaError(Exception):
    """Base of every error this package raises."""


class ConnectionLost(ArenaError, ConnectionError):
    """The connection to the server failed or was closed by the server.

    The robot's connection is closed; every later call raises this again.
    """


class Timeout(ArenaError, TimeoutError):
    """No reply came within the robot's timeout.

    The connection is closed, since a late reply would put requests and
    replies out of step; every later call raises ConnectionLost. Raised too
    by a motion call whose encoders stand still for the timeout (10 s when
    None); the connection then stays open.
    """


class ServerError(ArenaError):
    """arenasrv could not be found, did not start, or ended unexpectedly."""


class RecordingError(ArenaError, ValueError):
    """A position file that does not hold whole records of numbers."""


class ProtocolError(ArenaError):
    """A reply or a stream record that does not have the form the server writes."""


class CannotConnect(ConnectionLost):
    """The connection to the server could not be opened."""
