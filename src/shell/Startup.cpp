/*
 * Fills the global pointers of the single objects through the application and later deletes the
 * objects in the reverse order of their creation.
 */
#include "shell/Startup.h"

#include "platform/ui/application.h"
#include "shell/About.h"
#include "shell/OptionUnit.h"
#include "shell/Product.h"
#include "shell/UnitDM.h"
#include "shell/main.h"

void CreateSingleObjects()
{
    Application->SetTitle(ApplicationTitle());
    Application->CreateForm(FormMain);
    Application->CreateForm(FormAbout);
    Application->CreateForm(OKBottomDlg);
    Application->CreateForm(DM);
}

namespace {
// Deleting a null pointer does nothing, and the pointer is emptied afterwards, so a second call
// finds nothing to delete.
template <class T>
void destroy(T *&object)
{
    delete object;
    object = nullptr;
}
} // namespace

void DestroySingleObjects()
{
    destroy(DM);
    destroy(OKBottomDlg);
    destroy(FormAbout);
    destroy(FormMain);
}
