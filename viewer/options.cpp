/*
 * Turns the command line into option values and later carries them out on the form, setting its
 * widgets and calling its button handlers. Parsing touches no window and stops at the first fault
 * with a message in error. A world file is loaded during parsing, so a bad one is reported before
 * any form is needed, and the loaded picture travels with the options.
 */
#include "options.h"

#include <string>
#include <vector>

#include "cmdline.h"
#include "unit1.h"

namespace arena::view {

bool parseViewerOptions(const QStringList& arguments, ViewerOptions& options, QString& error) {
    // The bool says whether the flag takes a value.
    static const std::vector<arena::cmdline::FlagSpec> flags = {
        {"--server", true}, {"--port", true},    {"--listen", false}, {"--help", false},
        {"--play", true},   {"--no-log", false}, {"--world", true},   {"--reconnect", false}};
    std::vector<std::string> texts;
    for (const QString& argument : arguments)
        texts.push_back(argument.toLocal8Bit().toStdString());
    std::vector<const char*> argv;
    // The pointers refer into texts, which must not grow from here on: a reallocation could move
    // the strings and leave the pointers dangling.
    for (const std::string& text : texts)
        argv.push_back(text.c_str());
    std::vector<arena::cmdline::Argument> read;
    std::string message;
    // Captures message by reference, so each caller fills message first and then returns fail().
    auto fail = [&] {
        error = QString::fromLocal8Bit(message.c_str());
        return false;
    };
    if (!arena::cmdline::splitArguments("arenaview", static_cast<int>(argv.size()), argv.data(),
                                        flags, read, message))
        return fail();
    // Arguments are applied in order; if a flag with a value occurs twice in the list, the later
    // value replaces the earlier one.
    for (const arena::cmdline::Argument& argument : read) {
        QString value = QString::fromLocal8Bit(argument.value.c_str());
        if (argument.flag.empty()) {
            message = "arenaview: unexpected argument '" + argument.value + "'";
            return fail();
        } else if (argument.flag == "--listen") {
            options.listen = true;
        } else if (argument.flag == "--help") {
            // Does not end the loop, so an unexpected argument after --help still makes the parse
            // fail.
            options.help = true;
        } else if (argument.flag == "--no-log") {
            options.noLog = true;
        } else if (argument.flag == "--reconnect") {
            options.reconnect = true;
        } else if (argument.flag == "--server") {
            options.server = value;
        } else if (argument.flag == "--play") {
            options.play = value;
        } else if (argument.flag == "--world") {
            options.world = value;
            // Loaded into a local, so options.worldPicture stays unset when loading fails,
            // although options.world already holds the name.
            WorldPicture picture;
            if (!loadWorldPicture(argument.value, picture, message)) {
                message = "arenaview: " + message;
                return fail();
            }
            options.worldPicture = std::move(picture);
        } else if (argument.flag == "--port") {
            uint16_t port = 0;
            if (!arena::cmdline::parsePort("arenaview", "--port", argument.value, false, port,
                                           message))
                return fail();
            options.port = port;
        }
    }
    return true;
}

QString viewerUsage() {
    return QStringLiteral(
        "Usage: arenaview [--server HOST] [--port N] [--listen] [--play FILE] [--no-log]\n"
        "                 [--world FILE] [--reconnect]\n"
        "  --server HOST  server name or IPv4 address (default localhost)\n"
        "  --port N       the server's viewer port, 1 to 65535 (default 2222)\n"
        "  --listen       start listening at once\n"
        "  --play FILE    play a position file (a server recording) at once\n"
        "  --no-log       untick \"Log\": live views write no data.txt\n"
        "  --world FILE   draw the world file's boundary and obstacles under the robots\n"
        "                 (and tick \"True size\")\n"
        "  --reconnect    listen again every second after the connection is lost or\n"
        "                 refused\n"
        "Flags take their value as --flag VALUE or --flag=VALUE.\n"
        "In the window: the wheel zooms about the cursor, dragging pans, \"fit\" frames\n"
        "every robot, \"Ids\" shows each robot's id on its disc, \"True size\" draws discs\n"
        "of the body's radius 0.5 instead of the designed 1.\n");
}

// Options that were not given leave the form's own values alone, except reconnect, which is passed
// on either way. The only failure is a world that does not load, and it returns before the form
// has been changed.
bool applyViewerOptions(TForm1& form, const ViewerOptions& options, QString& error) {
    if (options.worldPicture) {
        form.setWorld(*options.worldPicture);
    } else if (options.world) {
        // parseViewerOptions sets the name and the picture together, so this branch serves options
        // that were filled in some other way.
        WorldPicture world;
        std::string message;
        if (!loadWorldPicture(options.world->toLocal8Bit().toStdString(), world, message)) {
            error = QString::fromUtf8(("arenaview: " + message).c_str());
            return false;
        }
        form.setWorld(std::move(world));
    }
    // Server, port, log and reconnect are set before Button1Click, so that a view started by the
    // click can find them in place.
    if (options.server) form.EditServer->setText(*options.server);
    if (options.port) form.CSviewerPort->setValue(*options.port);
    if (options.noLog) form.checkLog->setChecked(false);
    form.setReconnect(options.reconnect);
    if (options.listen) form.Button1Click();
    if (options.play) {
        // The name goes into both the dialog and the edit field before the handler runs, because
        // no dialog has been answered here to supply it.
        form.OpenDialog1.fileName = *options.play;
        form.Edit1->setText(*options.play);
        form.Button3Click();
    }
    return true;
}

} // namespace arena::view
