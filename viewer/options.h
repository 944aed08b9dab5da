#pragma once
// Command-line flags for scripted use; without any the window starts as designed.
//   --server HOST  fills EditServer
//   --port N       fills CSviewerPort (a port, 1 to 65535)
//   --listen       clicks "Start listening" once the window is up
//   --play FILE    chooses FILE for playback and clicks "play"
//   --no-log       unticks "Log": live views write no "data.txt"
//   --world FILE   draws the world file's boundary and obstacles under the robots
//   --reconnect    starts listening again after the connection is lost or refused
// Every flag also takes its value as --flag=value.

#include <optional>

#include <QString>
#include <QStringList>

#include "worldpicture.h"

namespace arena::view {

class TForm1;

struct ViewerOptions {
    std::optional<QString> server;
    std::optional<int> port;
    std::optional<QString> play;
    std::optional<QString> world;
    std::optional<WorldPicture> worldPicture; // read from `world` while parsing
    bool listen = false;
    bool noLog = false;
    bool reconnect = false;
    bool help = false;
};

// Parses the arguments (the program name first) and reads the world file, so
// that every mistake is answered before a window opens; false with `error`
// set to one line naming the flag (or the file), the value and what is allowed.
bool parseViewerOptions(const QStringList& arguments, ViewerOptions& options, QString& error);

// The usage text for --help.
QString viewerUsage();

// Fills the fields, shows the world and starts listening and playback as the
// options say; false with `error` set when a world named but not yet read
// cannot be used.
bool applyViewerOptions(TForm1& form, const ViewerOptions& options, QString& error);

} // namespace arena::view
