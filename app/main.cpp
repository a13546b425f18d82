// Brightquillwerk: turns a JPEG picture or a Windows bitmap into a favicon.
// The program block: start the application, give it its title, make the main
// form (whose creation ends with FormCreate), show it and run the event loop
// until the window is closed.
#include "ProgramBlock.h"
#include "Unit1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetUpApplication(app);
    TForm1 form;
    form.show();
    return app.exec();
}
