// The item list, its filter and the commands on entries. Until they are built,
// each command says plainly that it is not available.
#include "form_kdmain.h"
#include "messages.h"
#include "ui_form_kdmain.h"

namespace {

[[noreturn]] void refuseNotAvailable(const QString &command)
{
    ShowMessage(command + QStringLiteral(" is not available yet."));
    AbortCommand();
}

} // namespace

struct TFormKDMain::ItemList
{
};

void TFormKDMain::ItemListDeleter::operator()(ItemList *list) const
{
    delete list;
}

void TFormKDMain::CreateItemList()
{
    // No model yet: the grid stays empty.
}

void TFormKDMain::ClearItemList()
{
    // No rows are held yet, so there is nothing to remove.
}

void TFormKDMain::LoadItemList()
{
    refuseNotAvailable(QStringLiteral("Loading the item list"));
}

void TFormKDMain::ApplyItemFilter()
{
    refuseNotAvailable(QStringLiteral("Filtering the item list"));
}

int TFormKDMain::SelectedGroupCode()
{
    refuseNotAvailable(QStringLiteral("Choosing a group"));
}

void TFormKDMain::sbGrpWorkClick()
{
    refuseNotAvailable(QStringLiteral("Choosing a group"));
}

void TFormKDMain::mGrpAllClick()
{
    refuseNotAvailable(QStringLiteral("Choosing a group"));
}

void TFormKDMain::mGrpFavClick()
{
    refuseNotAvailable(QStringLiteral("Choosing a group"));
}

void TFormKDMain::mGrpPersonalClick()
{
    refuseNotAvailable(QStringLiteral("Choosing a group"));
}

void TFormKDMain::mGrpWorkClick()
{
    refuseNotAvailable(QStringLiteral("Choosing a group"));
}

void TFormKDMain::eSearchChangeTracking()
{
    refuseNotAvailable(QStringLiteral("Searching the item list"));
}

void TFormKDMain::sbRefetchClick()
{
    refuseNotAvailable(QStringLiteral("Refetching the item list"));
}

void TFormKDMain::sbViewPWClick()
{
    refuseNotAvailable(QStringLiteral("Viewing an entry"));
}

void TFormKDMain::sbNewPWClick()
{
    refuseNotAvailable(QStringLiteral("Creating an entry"));
}

void TFormKDMain::sbEditPWClick()
{
    refuseNotAvailable(QStringLiteral("Editing an entry"));
}

void TFormKDMain::sbDelPWClick()
{
    refuseNotAvailable(QStringLiteral("Deleting an entry"));
}

void TFormKDMain::sbCopyLNClick()
{
    refuseNotAvailable(QStringLiteral("Copying a login name"));
}

void TFormKDMain::sbCopyPWClick()
{
    refuseNotAvailable(QStringLiteral("Copying a password"));
}

void TFormKDMain::sbGoToURLClick()
{
    refuseNotAvailable(QStringLiteral("Opening a web address"));
}

void TFormKDMain::gPLDblClick()
{
    refuseNotAvailable(QStringLiteral("Opening an entry"));
}
