// Reads Lookup.xml into records a piece at a time: the file is read in blocks, the records' elements are
// parsed by pugixml a batch at a time and leave memory as soon as their records are made, so that neither
// the whole file nor its whole document is ever held beside the records.
#pragma once

#include "MediaFileRep.h"

#include <QString>
#include <cstddef>

struct LookupReadResult
{
    bool ok = false;
    // Why the file was not read (ok false); the text of XMLFile's load error.
    QString error;
    bool missing = false;
    // The document was of a form the piecewise reading leaves to the whole-document parse (another
    // encoding, a document type declaration, text or a second element outside the root).
    bool wholeDocument = false;
};

// The records of the index file at path, as LoadMediaFileReps gives them from the file's document: the
// "MediaFileRep" children of the root's last "Files" child, in document order, those that leave the
// library left out with their log line. On failure files is left as it was. batchBytes is how much of
// the file goes to pugixml at once (at least one element).
LookupReadResult ReadLookupFile(const QString &path, MediaFileRepList &files, size_t batchBytes = size_t(1) << 18);
