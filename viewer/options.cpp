#include "options.h"

#include "unit1.h"

bool parseViewerOptions(const QStringList& arguments, ViewerOptions& options, QString& error) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& flag = arguments[i];
        if (flag == QLatin1String("--listen")) {
            options.listen = true;
        } else if (flag == QLatin1String("--help") || flag == QLatin1String("-h")) {
            options.help = true;
        } else if (flag == QLatin1String("--server") || flag == QLatin1String("--port")) {
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("Missing value for ") + flag;
                return false;
            }
            const QString& value = arguments[++i];
            if (flag == QLatin1String("--server")) {
                options.server = value;
                continue;
            }
            bool ok = false;
            int port = value.toInt(&ok);
            if (!ok) {
                error = QStringLiteral("Invalid port: ") + value;
                return false;
            }
            options.port = port;
        } else {
            error = QStringLiteral("Unknown option: ") + flag;
            return false;
        }
    }
    return true;
}

QString viewerUsage() {
    return QStringLiteral("Usage: arenaview [--server HOST] [--port N] [--listen]\n"
                          "  --server HOST  server name or IPv4 address (default localhost)\n"
                          "  --port N       the server's viewer port (default 2222)\n"
                          "  --listen       start listening at once\n");
}

void applyViewerOptions(TForm1& form, const ViewerOptions& options) {
    if (options.server) form.EditServer->setText(*options.server);
    if (options.port) form.CSviewerPort->setValue(*options.port);
    if (options.listen) form.Button1Click();
}
