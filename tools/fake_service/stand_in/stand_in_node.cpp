// A stand-in for the programs the local runtime installs, for the fake service's downloads. Named
// "node" it plays the node program (its first argument is the program file, which it does not
// read):
//   pair --relay URL --code - --name NAME
//       reads the pairing code from its standard input, claims it through the fake service's
//       POST /api/stand-in/claim (which also records the command line) and writes node.json.
//   run --desktop --hermes-launcher PATH
//       prints status lines, holds /ws/stand-in?node=ID open while it runs (the fake lists the
//       node online meanwhile), ends on "stop\n" with exit 0. The file "stand-in-script" in its
//       working folder may script it, a step a line: "ignore-stop", "exit N" (right after
//       "online"), "fail TEXT" (a "failed" status), "print TEXT".
// Named "hermes" it plays the Hermes launcher: "pm install --extra all", "--version" and
// "computer-use permissions grant" answer and exit 0. Each command is first appended to
// "stand-in-calls" in its working folder; while a file "stand-in-hold" is there the command
// waits, with its process id in "stand-in-held", so that a test can act while it runs.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void status(const char* state, const QString& detail = {}) {
    QByteArray line = QByteArray("{\"desktop\":{\"state\":\"") + state + '"';
    if (!detail.isEmpty()) line += ",\"detail\":" + QJsonDocument(QJsonObject{{"d", detail}}).toJson(QJsonDocument::Compact).mid(5).chopped(1);
    say(line + "}}");
}

QString option(const QStringList& args, const QString& name) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

void recordAndHold(const QStringList& args) {
    QFile calls("stand-in-calls");
    if (calls.open(QIODevice::WriteOnly | QIODevice::Append)) calls.write(args.mid(1).join(' ').toUtf8() + '\n');
    calls.close();
    if (!QFileInfo::exists("stand-in-hold")) return;
    QFile held("stand-in-held.part");
    if (held.open(QIODevice::WriteOnly | QIODevice::Truncate)) held.write(QByteArray::number(qint64(::getpid())));
    held.close();
    QFile::rename("stand-in-held.part", "stand-in-held");
    while (QFileInfo::exists("stand-in-hold")) ::usleep(2000);
    QFile::remove("stand-in-held");
}

int hermes(const QStringList& args) {
    recordAndHold(args);
    if (args.value(1) == "--version") {
        say("hermes v0.22.6 (stand-in)");
        return 0;
    }
    if (args.mid(1, 3) == QStringList{"pm", "install", "--extra"}) {
        say("installed extras: all");
        return 0;
    }
    if (args.mid(1, 3) == QStringList{"computer-use", "permissions", "grant"}) {
        say("granted");
        return 0;
    }
    say("hermes: unknown command");
    return 2;
}

int pair(QCoreApplication& app, const QStringList& args) {
    QString code;
    if (option(args, "--code") == "-") {
        QTextStream in(stdin);
        code = in.readLine().trimmed();
    } else {
        code = option(args, "--code");
    }
    const QString relay = option(args, "--relay");
    QNetworkAccessManager http;
    QNetworkRequest request(QUrl(relay + "/api/stand-in/claim"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QJsonObject body{{"code", code}, {"name", option(args, "--name")}, {"argv", QJsonValue::fromVariant(args)}};
    QNetworkReply* reply = http.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QObject::connect(reply, &QNetworkReply::finished, &app, &QCoreApplication::quit);
    app.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    const int statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (statusCode != 200 || !answer.value("nodeId").isString()) {
        say("pair failed: " + QByteArray::number(statusCode) + " " + answer.value("error").toObject().value("message").toString().toUtf8());
        return 1;
    }
    QFile node("node.json");
    if (!node.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    node.write(QJsonDocument(QJsonObject{{"relayUrl", relay}, {"nodeId", answer.value("nodeId")}, {"paired", "stand-in"}})
                   .toJson(QJsonDocument::Compact));
    say("paired as " + answer.value("nodeId").toString().toUtf8());
    return 0;
}

int run(QCoreApplication& app) {
    QFile nodeFile("node.json");
    if (!nodeFile.open(QIODevice::ReadOnly)) {
        say("not paired");
        return 1;
    }
    const QJsonObject node = QJsonDocument::fromJson(nodeFile.readAll()).object();
    QStringList script;
    QFile scriptFile("stand-in-script");
    if (scriptFile.open(QIODevice::ReadOnly))
        script = QString::fromUtf8(scriptFile.readAll()).split('\n', Qt::SkipEmptyParts);
    const bool ignoreStop = script.contains("ignore-stop");
    for (const QString& step : script)
        if (step.startsWith("print ")) say(step.mid(6).toUtf8());
    status("starting");

    QUrl url(node.value("relayUrl").toString() + "/ws/stand-in");
    url.setScheme(url.scheme() == "https" ? "wss" : "ws");
    url.setQuery("node=" + node.value("nodeId").toString());
    QWebSocket socket;
    int exitCode = 0;
    QObject::connect(&socket, &QWebSocket::connected, &app, [&] {
        status("online");
        for (const QString& step : script) {
            if (step.startsWith("fail ")) status("failed", step.mid(5));
            if (step.startsWith("exit ")) {
                exitCode = step.mid(5).toInt();
                socket.close();
                app.exit(exitCode);
            }
        }
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &app, [&] {
        if (exitCode == 0) {
            status("offline");
        }
    });
    socket.open(url);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line == "stop" && !ignoreStop) {
                status("stopping");
                socket.close();
                QTimer::singleShot(0, &app, [&app] { app.exit(0); });
            }
        }
    });
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString self = QFileInfo(args.value(0)).fileName();
    if (self.startsWith("hermes")) return hermes(args);
    const QString command = args.value(2);
    if (command == "pair") return pair(app, args);
    if (command == "run") return run(app);
    say("node: unknown command");
    return 2;
}
