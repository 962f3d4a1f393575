#include "views/service/dialog_connect.h"

#include "views/widgets/widget_general_dialog.h"

using namespace Qt::StringLiterals;

DialogConnect::DialogConnect(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"DialogConnect"_s);
}

DialogConnect::~DialogConnect() = default;

void DialogConnect::show(bool isCancelable)
{
    WidgetGeneralDialog::open([](QWidget *parent) -> QWidget * { return new DialogConnect(parent); }, u"connect"_s,
                              isCancelable);
}
