#pragma once
// Command-line flags for scripted use; without any the window starts as designed.
//   --server HOST  fills EditServer
//   --port N       fills CSviewerPort (any int; its low 16 bits are the port)
//   --listen       clicks "Start listening" once the window is up

#include <optional>

#include <QString>
#include <QStringList>

class TForm1;

struct ViewerOptions {
    std::optional<QString> server;
    std::optional<int> port;
    bool listen = false;
    bool help = false;
};

// Parses the arguments (the program name first); false with `error` set on an
// unknown flag, a missing value or a port that is not an int.
bool parseViewerOptions(const QStringList& arguments, ViewerOptions& options, QString& error);

// The usage text for --help.
QString viewerUsage();

// Fills the fields and starts listening as the options say.
void applyViewerOptions(TForm1& form, const ViewerOptions& options);
