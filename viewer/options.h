#pragma once
// Command-line flags for scripted use; without any the window starts as designed.
//   --server HOST  fills EditServer
//   --port N       fills CSviewerPort (a port, 1 to 65535)
//   --listen       clicks "Start listening" once the window is up
//   --play FILE    chooses FILE for playback and clicks "play"
//   --no-log       unticks "Log": live views write no "data.txt"
//   --world FILE   draws the world file's boundary and obstacles under the robots
// Every flag also takes its value as --flag=value.

#include <optional>

#include <QString>
#include <QStringList>

class TForm1;

struct ViewerOptions {
    std::optional<QString> server;
    std::optional<int> port;
    std::optional<QString> play;
    std::optional<QString> world;
    bool listen = false;
    bool noLog = false;
    bool help = false;
};

// Parses the arguments (the program name first); false with `error` set to one
// line naming the flag, the value and what is allowed.
bool parseViewerOptions(const QStringList& arguments, ViewerOptions& options, QString& error);

// The usage text for --help.
QString viewerUsage();

// Fills the fields, loads the world and starts listening and playback as the
// options say; false with `error` set when the world file cannot be used.
bool applyViewerOptions(TForm1& form, const ViewerOptions& options, QString& error);
