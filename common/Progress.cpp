#include "common/Progress.h"

#include <QApplication>
#include <QFontMetrics>
#include <QProgressDialog>
#include <QPushButton>

#include <atomic>

namespace tallowmere {

namespace {

// Shown only when the work lasts longer than this.
constexpr int kShowAfterMs = 500;
// Events are processed at most this often: often enough for a window that
// paints and answers, seldom enough to cost the work next to nothing.
constexpr int kEventsEveryMs = 25;
// The count, bar and label change at most this often: a few times a second
// reads as moving, and laying out the label at every round would cost the
// work more than the events do.
constexpr int kShowEveryMs = 200;
// The bar's range: totals above 32 bits are scaled into it.
constexpr int kBarSteps = 10000;
// The widest a line of the label may be, in pixels.
constexpr int kLabelWidth = 520;

int g_longWork = 0;
bool g_stopAll = false;

} // namespace

QString timeLeftText(qint64 elapsedMs, qint64 done, qint64 total)
{
    // Too early an estimate jumps about more than it tells.
    if (total <= 0 || done <= 0 || done >= total || elapsedMs < 1000)
        return {};
    const qint64 leftSeconds = (elapsedMs * (total - done) / done + 999) / 1000;
    if (leftSeconds >= 3600)
        return QStringLiteral("about %1:%2 h left")
            .arg(leftSeconds / 3600)
            .arg((leftSeconds / 60) % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("about %1:%2 left").arg(leftSeconds / 60).arg(leftSeconds % 60, 2, 10, QLatin1Char('0'));
}

DialogProgress::DialogProgress(QWidget* parent) : m_parent(parent) { }

DialogProgress::~DialogProgress()
{
    end();
}

void DialogProgress::begin(const QString& title)
{
    m_title = title;
    m_cancelled = false;
    m_cancellable = true;
    m_started.start();
    m_lastEvents.start();
    m_lastShown.invalidate();
}

void DialogProgress::show()
{
    m_dialog = std::make_unique<QProgressDialog>(m_parent);
    m_dialog->setWindowTitle(m_title);
    m_dialog->setObjectName(QStringLiteral("ProgressDialog"));
    // Hidden and reset only by end(), not when the count reaches the total.
    m_dialog->setAutoReset(false);
    m_dialog->setAutoClose(false);
    m_dialog->setMinimumDuration(0);
    m_dialog->setMinimumWidth(420);
    m_dialog->setRange(0, kBarSteps);
    // Input other than Cancel stays held off while the work runs.
    m_dialog->setWindowModality(m_parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(m_dialog.get(), &QProgressDialog::canceled, [this] { m_cancelled = true; });
    setCancellable(m_cancellable);
    m_dialog->show();
}

bool DialogProgress::step(qint64 done, qint64 total, const QString& text)
{
    if (m_lastEvents.isValid() && m_lastEvents.elapsed() < kEventsEveryMs)
        return m_cancelled;
    m_lastEvents.restart();
    if (!m_dialog && m_started.elapsed() >= kShowAfterMs)
        show();
    if (m_dialog && m_dialog->wasCanceled())
        m_cancelled = true;
    if (m_cancelled)
        return true;
    if (m_dialog) {
        if (!m_lastShown.isValid() || m_lastShown.elapsed() >= kShowEveryMs) {
            m_lastShown.restart();
            if (total > 0)
                m_dialog->setRange(0, kBarSteps);
            else
                m_dialog->setRange(0, 0); // a busy bar: the total is not known
            if (total > 0)
                m_dialog->setValue(int(qMin<qint64>(done, total) * kBarSteps / total));
            // Long lines (deep paths) are shortened in the middle, so the dialog
            // keeps its size.
            QStringList lines = text.split(u'\n');
            const QFontMetrics metrics = m_dialog->fontMetrics();
            for (QString& line : lines)
                line = metrics.elidedText(line, Qt::ElideMiddle, kLabelWidth);
            QString label = lines.join(u'\n');
            const QString left = timeLeftText(m_started.elapsed(), done, total);
            if (!left.isEmpty())
                label += u'\n' + left;
            m_dialog->setLabelText(label);
        }
        QCoreApplication::processEvents();
        if (m_dialog && m_dialog->wasCanceled())
            m_cancelled = true;
    } else {
        // Not shown yet: the window repaints, but takes no input.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return m_cancelled;
}

void DialogProgress::setCancellable(bool cancellable)
{
    m_cancellable = cancellable;
    if (!m_dialog)
        return;
    if (cancellable) {
        m_dialog->setCancelButtonText(QStringLiteral("Cancel"));
    } else {
        // No button at all: a Cancel that could no longer stop anything would mislead.
        m_dialog->setCancelButton(nullptr);
    }
}

void DialogProgress::end()
{
    m_dialog.reset();
    m_lastShown.invalidate();
}

LongWorkScope::LongWorkScope()
{
    ++g_longWork;
}

LongWorkScope::~LongWorkScope()
{
    if (--g_longWork == 0)
        g_stopAll = false;
}

ProgressScope::ProgressScope(Progress* given, QWidget* parent, const QString& title)
{
    if (!given) {
        m_own = std::make_unique<DialogProgress>(parent);
        given = m_own.get();
    }
    m_progress = given;
    m_progress->begin(title);
}

ProgressScope::~ProgressScope()
{
    m_progress->end();
}

bool ProgressScope::step(qint64 done, qint64 total, const QString& text)
{
    if (m_progress->step(done, total, text) || g_stopAll)
        m_cancelled = true;
    return m_cancelled;
}

bool longWorkRunning()
{
    return g_longWork > 0;
}

void stopLongWork()
{
    if (g_longWork > 0)
        g_stopAll = true;
}

} // namespace tallowmere
