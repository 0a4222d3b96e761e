// The program's entry: creates the four single objects in order, runs the message
// loop and destroys them again. Every path returns 0.

#include "platform/ui/application.h"
#include "shell/Startup.h"

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    try {
        Application->Initialize();
        CreateSingleObjects();
        Application->Run();
    } catch (Exception &E) {
        Application->ShowException(E);
    }
    DestroySingleObjects();
    return 0;
}
