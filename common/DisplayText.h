#pragma once
// What views are handed of a title. A title is stored whole, however long,
// but a view lays out the text it is given on every repaint: one title of a
// few megabytes in the tree would slow every later repaint of the window.

#include <QString>

namespace tallowmere {

// At most this many characters of a title reach a view (a label, a result
// line, a message), plus the mark that says it was cut. The tree and the
// result list show about 30 at their first widths; every character they are
// handed is laid out again at each repaint.
inline constexpr qsizetype kDisplayTitleChars = 80;

// The title as views show it: whole when it is short enough, else its first
// characters followed by an ellipsis, never half of a surrogate pair.
inline QString displayTitle(const QString& title)
{
    if (title.size() <= kDisplayTitleChars)
        return title;
    qsizetype cut = kDisplayTitleChars;
    if (title.at(cut - 1).isHighSurrogate())
        --cut;
    return title.left(cut) + QChar(0x2026);
}

} // namespace tallowmere
