#include "common/Views.h"

#include <QLabel>

namespace tallowmere {

void Views::reportStatus(const QString& text) const
{
    QLabel* panel = statusPanels[0];
    if (!panel)
        return;
    panel->setText(text);
    // A text wider than its panel is shown whole when the pointer rests on it.
    const int room = panel->contentsRect().width() - panel->indent();
    panel->setToolTip(panel->fontMetrics().horizontalAdvance(text) > room ? text : QString());
}

} // namespace tallowmere
