// The command line's answers, and the application's title and icon, set before
// the form is made.
#include "ProgramBlock.h"

#include "Pictures.h"

#include <QCommandLineParser>
#include <QIcon>
#include <QPixmap>

namespace {

constexpr char16_t kApplicationName[] = u"brightquillwerk";

} // namespace

std::optional<QString> CommandLineAnswer(const QStringList& arguments)
{
    const QString name = QString::fromUtf16(kApplicationName);
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(QStringLiteral(BQW_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Turns a JPEG picture or a Windows bitmap into a website's favicon (.ico),\n"
                       "with a live preview. The headless command brightquillwerk-cli does the same\n"
                       "from the shell."));
    // Qt's own arguments have one dash and whole words (-platform, -reverse):
    // read as groups of letters they could pass for -h or -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Help and version alone: Qt's --help-all would need the display's options.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    // Any other argument is no error here: the window passes over what Qt does not take.
    parser.parse(arguments);
    if (parser.isSet(version))
        return name + u' ' + QCoreApplication::applicationVersion() + u'\n';
    if (parser.isSet(help))
        return parser.helpText();
    return std::nullopt;
}

void SetUpApplication(QApplication& app)
{
    LoadArtwork();
    app.setApplicationName(QString::fromUtf16(kApplicationName));
    app.setApplicationDisplayName(QString::fromUtf16(kApplicationTitle));
    // Desktop files and task bars find the program's entry and icon under its app id.
    app.setDesktopFileName(QStringLiteral(BQW_APP_ID));
    const QImage icon = bqw::window::MainIconImage();
    if (!icon.isNull())
        app.setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}
