// Brightquillwerk: turns a JPEG picture or a Windows bitmap into a favicon.
// The program block: answer --help and --version, or else start the
// application, give it its title, make the main form (whose creation ends with
// FormCreate), show it and run the event loop until the window is closed.
#include "ProgramBlock.h"
#include "Unit1.h"

#include "base/Interrupts.h"
#include "base/StandardDescriptors.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <optional>

#include <unistd.h>

int main(int argc, char** argv)
{
    bqw::OpenStandardDescriptors();
    // Answered before the application is made, as that needs a display and
    // these do not: a core application is enough to read the command line.
    const std::optional<QString> answer = [&] {
        const QCoreApplication core(argc, argv);
        return CommandLineAnswer(QCoreApplication::arguments());
    }();
    if (answer) {
        std::fputs(answer->toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    QApplication app(argc, argv);
    SetUpApplication(app);

    // SIGTERM (logout), SIGINT and SIGHUP end every event loop, a dialog's too,
    // as closing the window ends the main one, so that the form goes and its
    // scratch folder with it; the program then ends with the status 128 + signal.
    const int interrupts = bqw::NotifyInterrupts();
    QSocketNotifier notifier(interrupts, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [interrupts] {
        unsigned char signal = 0;
        if (::read(interrupts, &signal, 1) == 1)
            QCoreApplication::exit(128 + signal);
    });

    TForm1 form;
    form.show();
    return app.exec();
}
