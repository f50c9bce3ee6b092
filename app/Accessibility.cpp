/*
 * Gives chosen widgets a different accessible role. exposeAsStatusBar stores a role number in a
 * widget property. It also installs a factory, once per process, that builds a QAccessibleWidget
 * with that role for any widget carrying the property. Every other object gets nullptr from the
 * factory, so Qt falls back to its usual interfaces for them.
 */
#include "app/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace tallowmere {

namespace {

constexpr const char* kRoleProperty = "tallowmereAccessibleRole";

QAccessibleInterface* roleFactory(const QString&, QObject* object)
{
    // The factory is asked about any QObject, not only widgets.
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(kRoleProperty);
    return role.isValid() ? new QAccessibleWidget(widget, QAccessible::Role(role.toInt())) : nullptr;
}

} // namespace

void exposeAsStatusBar(QWidget* widget)
{
    // A function-local static runs the installation once, however many widgets are tagged.
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(kRoleProperty, int(QAccessible::StatusBar));
    widget->setAccessibleName(QStringLiteral("Status bar"));
}

} // namespace tallowmere
