#pragma once
// The one check before an action changes the archive: a change that could not
// be stored is refused before anything moves, with the reason.

#include "common/ActionError.h"
#include "common/ArchiveState.h"

namespace tallowmere {

// Throws ActionError, beginning with what (what does not happen: "Nothing was
// added"), when no archive is open or the archive takes no changes.
inline void requireWritableArchive(const ArchiveState& state, const QString& what)
{
    if (!state.archiveOpen || !state.pQ)
        throw ActionError(QStringLiteral("%1: no archive is open.").arg(what));
    if (state.archiveReadOnly)
        throw ActionError(QStringLiteral("%1: the archive is read-only (%2). Make the file \"bbk.dat\" and its folder "
                                         "writable, then start Tallowmere again.")
                              .arg(what, state.readOnlyReason));
}

} // namespace tallowmere
