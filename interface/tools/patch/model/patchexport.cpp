/*
 * Supplies what a patch export needs: a size-and-time stamp to detect a changed file, and the diff
 * of two values as text.
 */
#include "interface/tools/patch/model/patchexport.h"

#include "interface/core/patch/jsonpatch.h"
#include "interface/core/writer.h"

#include <QFileInfo>

namespace voxtrel::tools {

std::optional<FileStamp> fileStamp(const QString& path)
{
    const QFileInfo info(path);
    // An empty path or a directory yields no stamp.
    if (path.isEmpty() || !info.isFile())
        return std::nullopt;
    return FileStamp { static_cast<uint64_t>(info.size()), info.lastModified() };
}

PatchText patchText(const core::Value& baseline, const core::Value& current)
{
    const core::Value ops = core::diffPatch(baseline, current);
    return { core::toJson(ops, "  "), ops.size() };
}

} // namespace voxtrel::tools
