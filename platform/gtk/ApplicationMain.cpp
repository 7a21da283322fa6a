/*
 * Runs a DesktopApplication built on the stack from the factory and options and returns the exit
 * status of its run.
 */
#include "platform/gtk/ApplicationMain.h"

#include "platform/gtk/DesktopApplication.h"

namespace plat {

int ApplicationMain(int argc, char** argv, const ApplicationDelegateFactory& delegateFactory,
                    const ApplicationMainOptions& options)
{
    gtk::DesktopApplication application(delegateFactory, options);
    return application.run(argc, argv);
}

}  // namespace plat
