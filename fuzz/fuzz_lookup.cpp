// Feeds arbitrary bytes to the Lookup.xml loader as the index file's load does: parsed in place with the
// settings-file options, then every "MediaFileRep" read into a record and its derived facts computed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Log.h"
#include "MediaFileRep.h"
#include "XMLFile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    LogSetSyslog(false);
    LogSetMirror(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > XMLFile::kMaxFileSize)
        return 0;
    // The loader parses in place from a buffer that pugixml owns and frees.
    char *buffer = static_cast<char *>(pugi::get_memory_allocation_function()(size > 0 ? size : 1));
    if (!buffer)
        return 0;
    if (size > 0)
        std::memcpy(buffer, data, size);
    pugi::xml_document doc;
    if (!doc.load_buffer_inplace_own(buffer, size, XMLFile::kParseOptions) || !doc.document_element())
        return 0;
    const MediaFileRepList files = LoadMediaFileReps(doc.document_element());
    const MediaFileRep *previous = nullptr;
    for (const MediaFileRepPtr &rep : files) {
        (void)rep->relativePath();
        (void)rep->relativeMarkerPath();
        (void)rep->fullPath();
        (void)rep->fileSizeString();
        if (previous)
            (void)rep->compareVersePublishingDate(*previous);
        previous = rep.get();
    }
    return 0;
}
