#include "common/Views.h"

#include <QLabel>

namespace tallowmere {

namespace {

// The last message the user was told, kept on the panel itself.
constexpr char kTold[] = "tallowmere-told";

void show(QLabel* panel, const QString& text)
{
    panel->setText(text);
    // A text wider than its panel is shown whole when the pointer rests on it.
    const int room = panel->contentsRect().width() - panel->indent();
    panel->setToolTip(panel->fontMetrics().horizontalAdvance(text) > room ? text : QString());
}

} // namespace

void Views::reportStatus(const QString& text) const
{
    if (QLabel* panel = statusPanels[0]) {
        show(panel, text);
        panel->setProperty(kTold, text);
    }
}

void Views::reportPassing(const QString& text) const
{
    QLabel* panel = statusPanels[0];
    if (!panel)
        return;
    const QString told = panel->property(kTold).toString();
    if (!told.isEmpty() && panel->text() == told)
        return;
    show(panel, text);
}

} // namespace tallowmere
