/*
 * Runs the fake service as a command-line program. It reads the options, fills the service with
 * the demo account and its data, then adds the local runtime downloads, the screen tunnel and the
 * releases, each built on the same service object. Listening starts only after these are in place,
 * so a client never meets a half-filled service. The start-up lines are printed last, and the
 * event loop then runs until the program is stopped. The helper objects are locals of main and
 * live as long as that loop.
 */
#include "tools/fake_service/demo_data.h"
#include "tools/fake_service/fake_local_runtime.h"
#include "tools/fake_service/fake_releases.h"
#include "tools/fake_service/fake_tunnel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

using namespace vudozor::fake;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fake_service"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in of the Vudozor service (127.0.0.1 only)."));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0 picks one)."),
                                  QStringLiteral("port"), QStringLiteral("8787"));
    // The defaults of the e-mail, password and pairing delay come from a default DemoAccount, so
    // the help text and the demo data cannot drift apart.
    QCommandLineOption emailOption(QStringLiteral("email"), QStringLiteral("Demo account e-mail."),
                                   QStringLiteral("email"), DemoAccount{}.email);
    QCommandLineOption passwordOption(QStringLiteral("password"), QStringLiteral("Demo account password."),
                                      QStringLiteral("password"), DemoAccount{}.password);
    QCommandLineOption pingOption(QStringLiteral("ping-ms"),
                                  QStringLiteral("Interval of the relay's pings in ms (0 sends none)."),
                                  QStringLiteral("ms"), QStringLiteral("30000"));
    QCommandLineOption pairOption(QStringLiteral("auto-pair-ms"),
                                  QStringLiteral("A computer pairs by itself this long after a pairing code is issued (0: never)."),
                                  QStringLiteral("ms"), QString::number(DemoAccount{}.autoPairMs));
    QCommandLineOption logOption(QStringLiteral("log-requests"),
                                 QStringLiteral("Print each answered request (method, path, status) on standard output."));
    QCommandLineOption screenOption(QStringLiteral("screen"),
                                    QStringLiteral("Pictures of the screen tunnel: WIDTHxHEIGHT@PER_SECOND."),
                                    QStringLiteral("spec"), QStringLiteral("1280x720@10"));
    QCommandLineOption digestOption(QStringLiteral("node-digest-file"),
                                    QStringLiteral("Write the SHA-256 of the served Node.js archive to this file."),
                                    QStringLiteral("path"));
    QCommandLineOption markerOption(QStringLiteral("installer-marker"),
                                    QStringLiteral("The file the stand-in client installer writes when it runs."),
                                    QStringLiteral("path"), QDir::temp().filePath(QStringLiteral("vudozor-installer-ran")));
    QCommandLineOption inputLogOption(QStringLiteral("screen-input-log"),
                                      QStringLiteral("Append every screen input the tunnel receives to this file, one JSON per line."),
                                      QStringLiteral("path"));
    QCommandLineOption updateOption(QStringLiteral("update-command"),
                                    QStringLiteral("The demo computer needs one update by hand: the command the account record gives."),
                                    QStringLiteral("command"));
    parser.addOptions({portOption, emailOption, passwordOption, pingOption, pairOption, logOption, screenOption, digestOption,
                       markerOption, inputLogOption, updateOption});
    // Needs the application object for the arguments. It ends the program by itself on --help or
    // an unknown option, so nothing below runs then.
    parser.process(app);

    FakeService service;
    // Filled by position: e-mail, password, pairing delay. A delay that is not a number becomes 0,
    // which means never.
    DemoAccount demo{parser.value(emailOption), parser.value(passwordOption), parser.value(pairOption).toInt()};
    FakePairing& pairing = installDemo(service, demo);
    // The lookup result is used at once, so this has to follow installDemo, which must have added
    // "node-demo".
    if (parser.isSet(updateOption)) service.node(QStringLiteral("node-demo"))->updateCommand = parser.value(updateOption);
    // The local runtime's downloads, built around the stand-in program that lies beside this one.
    QTemporaryDir work;
    // The temporary directory is declared first so that it is destroyed after the runtime that is
    // given its path; its folder is deleted at that point.
    FakeLocalRuntime localRuntime(service, pairing,
                                  QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vudozor_stand_in_node")),
                                  work.path());
    // A failure here only warns: the rest of the service still starts without these downloads.
    if (!localRuntime.ready()) QTextStream(stderr) << "fake_service: no local runtime downloads: " << localRuntime.error() << "\n";
    // Written before the service listens, so a script that waits for the start-up lines finds the
    // file complete. An older file is replaced, and one that cannot be opened is skipped silently.
    if (parser.isSet(digestOption)) {
        QFile digest(parser.value(digestOption));
        if (digest.open(QIODevice::WriteOnly | QIODevice::Truncate)) digest.write(localRuntime.nodeDigest().toLatin1());
    }
    FakeTunnel tunnel(service);
    FakeReleases releases(service, parser.value(markerOption));
    if (parser.isSet(inputLogOption)) {
        const QString path = parser.value(inputLogOption);
        // The file is opened and closed for each input, so a reader sees a line as soon as it is
        // handled. A dump without indentation has no line breaks, which keeps one input to one
        // line.
        QObject::connect(&tunnel, &FakeTunnel::inputReceived, &service, [path](const Json& input) {
            QFile log(path);
            if (log.open(QIODevice::Append)) log.write(QByteArray::fromStdString(input.dump()) + "\n");
        });
    }
    // "1280x720@10" splits into 1280, 720 and 10. A text with another number of parts, such as
    // "1280x720", is ignored, and the tunnel keeps its own size and rate.
    const QStringList screen = parser.value(screenOption).split(QRegularExpression(QStringLiteral("[x@]")));
    if (screen.size() == 3) {
        tunnel.setPictureSize(screen[0].toInt(), screen[1].toInt());
        tunnel.setFrameRate(screen[2].toInt());
    }
    // A port that is not a number becomes 0, which picks a free one. The address printed below is
    // therefore read from the service and not from the option.
    if (!service.listen(quint16(parser.value(portOption).toUInt()))) {
        QTextStream(stderr) << "fake_service: cannot listen on 127.0.0.1:" << parser.value(portOption) << "\n";
        return 1;
    }
    service.setPingInterval(parser.value(pingOption).toInt());
    if (parser.isSet(logOption)) {
        // Paths and statuses only: bodies carry passwords, codes and tokens.
        QObject::connect(&service, &FakeService::httpServed, &service, [](const QString& request, int status) {
            QTextStream(stdout) << request << ' ' << status << Qt::endl;
        });
    }
    QTextStream out(stdout);
    out << "fake_service listening on " << service.origin().toString() << "\n"
        << "demo account: " << demo.email << " / " << demo.password << "\n";
    // The stream lives until main returns, so without this flush the lines could stay in its
    // buffer for the whole run, and a script waiting for them would hang.
    out.flush();
    return app.exec();
}
