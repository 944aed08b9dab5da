"""Two robots on a lockstep server approach each other and stop 2 units apart.

    PYTHONPATH=python /usr/bin/python3 python/examples/lockstep_pair.py

The server runs a tick only when both robots have asked for it, so the run
gives the same result every time, however busy the machine is.
"""

import arena

# A wheel at power 40 runs at about 4.7 units a second and would coast about
# 2.8 units more: the robots brake with full reverse power from this distance.
BRAKING_DISTANCE = 2.5


def main():
    with arena.Server(lockstep=True, start_after=2) as server:
        with server.robot("west", timeout=30) as west, server.robot("east", timeout=30) as east:
            west.set_position(-5, 0)
            east.set_position(5, 0)
            east.set_rotation(3.14159)
            robots = [west, east]
            other = {west: east.get_my_id(), east: west.get_my_id()}
            phase = {west: "approach", east: "approach"}
            tick = arena.step_all(robots)[0]
            while any(p != "stopped" for p in phase.values()):
                for robot in robots:
                    if phase[robot] == "approach" and robot.distance_from_robot(other[robot]) <= BRAKING_DISTANCE:
                        phase[robot] = "brake"
                    if phase[robot] == "brake" and robot.get_state().left_speed <= 0.5:
                        phase[robot] = "stopped"
                    power = {"approach": 40, "brake": -127, "stopped": 0}[phase[robot]]
                    robot.set_motors(power, power)
                tick = arena.step_all(robots)[0]
            for _ in range(10):  # the last bit of speed dies away
                tick = arena.step_all(robots)[0]
            distance = west.distance_from_robot(other[west])
            print(f"stopped {distance:.3f} units apart at tick {tick}, both alive: {west.am_i_alive() and east.am_i_alive()}")


if __name__ == "__main__":
    main()
