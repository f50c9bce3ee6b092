#include "common/Views.h"

#include <QLabel>

namespace tallowmere {

void Views::reportStatus(const QString& text) const
{
    if (statusPanels[0])
        statusPanels[0]->setText(text);
}

} // namespace tallowmere
