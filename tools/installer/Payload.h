#pragma once

#include <QString>

namespace lindrel::installer {

// Copies the contents of the payload folder into the target folder, merging with the folders that
// are already there. Symbolic links are copied as links, never followed, on either side: a link in
// the target where the payload has a folder is refused rather than written through, so nothing
// lands outside the target. Files replace what stands at their name (through a rename, so a link
// there is replaced, not its target). New folders and files keep the payload's permission bits.
// Returns the number of entries copied, or -1 with a reason.
qint64 installPayload(const QString& payloadDir, const QString& targetDir, QString* error);

} // namespace lindrel::installer
