// The application's title and icon, set before the form is made.
#include "ProgramBlock.h"

#include "Pictures.h"

#include <QIcon>
#include <QPixmap>

void SetUpApplication(QApplication& app)
{
    LoadArtwork();
    app.setApplicationName(QStringLiteral("brightquillwerk"));
    app.setApplicationDisplayName(QString::fromUtf16(kApplicationTitle));
    // Desktop files and task bars find the program's entry and icon under its app id.
    app.setDesktopFileName(QStringLiteral(BQW_APP_ID));
    const QImage icon = bqw::window::MainIconImage();
    if (!icon.isNull())
        app.setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}
