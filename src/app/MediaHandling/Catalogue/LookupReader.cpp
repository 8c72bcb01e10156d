#include "LookupReader.h"

#include "XMLFile.h"

#include <QFile>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr size_t kReadBlock = size_t(1) << 20;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The whole-document way, for what the piecewise reading does not take on.
class WholeDocumentSaver : public XMLSaver
{
public:
    explicit WholeDocumentSaver(MediaFileRepList &files) : mFiles(files) {}
    void loadXML(pugi::xml_node from) override { mFiles = LoadMediaFileReps(from); }

private:
    MediaFileRepList &mFiles;
};

LookupReadResult ReadWholeDocument(const QString &path, MediaFileRepList &files)
{
    LookupReadResult result;
    result.wholeDocument = true;
    XMLFile file;
    file.setFullPath(path);
    file.setParseOptions(XMLFile::kRecordParseOptions);
    MediaFileRepList read;
    WholeDocumentSaver saver(read);
    file.savers().push_back(&saver);
    result.ok = file.load();
    result.error = file.error();
    if (result.ok)
        files = std::move(read);
    return result;
}

// What the scan of the file's bytes ends with.
enum class Scan { Done, NeedMore, Failed, WholeDocument };

// Walks the tags of the document down to the children of the root's children, which it never looks into:
// those go to pugixml a batch at a time, as fragments, so that pugixml parses every byte inside the root
// as it would in the whole document. The root's and its children's own tags are checked here.
class LookupScanner
{
public:
    LookupScanner(MediaFileRepList &files, size_t batchBytes) : mCollector(files), mFiles(files), mBatch(batchBytes) {}

    // Scans buf[pos, end); the bytes from start() on are kept by the caller for the next call.
    Scan scan(char *buf, size_t end, bool eof);
    size_t start() const { return mPending; }
    // The caller has dropped the n bytes before start(): the offsets move back by n.
    void dropped(size_t n)
    {
        mPending -= n;
        mPos -= n;
        mDropped += n;
    }
    size_t droppedBytes() const { return mDropped; }
    // The scan begins after n bytes (a byte-order mark).
    void skip(size_t n) { mPending = mPos = n; }
    const QString &error() const { return mError; }
    void setError(const QString &error) { mError = error; }

private:
    Scan fail(const char *why, size_t at)
    {
        mError = QStringLiteral("%1 at offset %2").arg(QString::fromLatin1(why)).arg(qint64(at + mDropped));
        return Scan::Failed;
    }
    // Parses buf[mPending, to) as a fragment: the records it holds when inside the last "Files" so far.
    bool flush(char *buf, size_t to);
    // Whether a container's start tag (the root's, a "Files" element's) is one pugixml takes.
    bool tagParses(const char *tag, size_t size, std::string_view name);

    MediaFileRepCollector mCollector;
    MediaFileRepList &mFiles;
    const size_t mBatch;
    size_t mPos = 0;
    size_t mPending = 0;
    size_t mDropped = 0;    // bytes dropped before buf[0], for the offsets in error texts
    int mDepth = 0;
    bool mRootSeen = false;
    bool mRootDone = false;
    bool mInFiles = false;  // inside a "Files" child of the root
    bool mFirstToken = true;
    std::string mRootName;
    QString mError;
};

bool LookupScanner::tagParses(const char *tag, size_t size, std::string_view name)
{
    std::string element(tag, size);
    if (element.size() >= 2 && element[element.size() - 2] == '/')
        element.erase(element.size() - 2, 1);
    element += "</";
    element += name;
    element += ">";
    pugi::xml_document doc;
    return bool(doc.load_buffer(element.data(), element.size(), XMLFile::kRecordParseOptions));
}

bool LookupScanner::flush(char *buf, size_t to)
{
    if (to <= mPending)
        return true;
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer_inplace(buf + mPending, to - mPending,
                                                                  XMLFile::kRecordParseOptions | pugi::parse_fragment,
                                                                  pugi::encoding_utf8);
    if (!parsed) {
        fail(parsed.description(), mPending + size_t(parsed.offset));
        return false;
    }
    if (mInFiles)
        for (pugi::xml_node node = doc.child("MediaFileRep"); node; node = node.next_sibling("MediaFileRep"))
            mCollector.add(node);
    mPending = to;
    return true;
}

Scan LookupScanner::scan(char *buf, size_t end, bool eof)
{
    while (mPos < end) {
        const char *lt = static_cast<const char *>(std::memchr(buf + mPos, '<', end - mPos));
        const size_t textEnd = lt ? size_t(lt - buf) : end;
        // Text outside the root is left to the whole-document parse, unless it is white space.
        if (mDepth == 0)
            for (size_t i = mPos; i < textEnd; ++i)
                if (!IsSpace(buf[i]))
                    return Scan::WholeDocument;
        if (!lt) {
            mPos = end;
            break;
        }
        const size_t at = textEnd;
        const size_t left = end - at;
        auto need = [&](size_t n) { return left < n; };
        auto findFrom = [&](size_t from, const char *what) -> size_t {
            const size_t n = std::strlen(what);
            for (size_t i = from; i + n <= end; ++i)
                if (buf[i] == what[0] && std::memcmp(buf + i, what, n) == 0)
                    return i + n;
            return 0;
        };
        if (need(2))
            return eof ? fail("unexpected end of file", at) : Scan::NeedMore;
        const char second = buf[at + 1];
        size_t tokenEnd = 0;
        if (second == '?') {
            tokenEnd = findFrom(at + 2, "?>");
            if (!tokenEnd)
                return eof ? fail("unterminated processing instruction", at) : Scan::NeedMore;
            // A declaration that names an encoding other than UTF-8 goes the whole-document way.
            if (mFirstToken && tokenEnd - at >= 5 && std::memcmp(buf + at, "<?xml", 5) == 0) {
                const std::string decl(buf + at, tokenEnd - at);
                const size_t enc = decl.find("encoding");
                if (enc != std::string::npos) {
                    size_t q = decl.find_first_of("\"'", enc);
                    const size_t close = q == std::string::npos ? q : decl.find(decl[q], q + 1);
                    std::string name = close == std::string::npos ? std::string() : decl.substr(q + 1, close - q - 1);
                    for (char &c : name)
                        c = char(std::tolower(static_cast<unsigned char>(c)));
                    if (name != "utf-8" && name != "utf8")
                        return Scan::WholeDocument;
                }
            }
        } else if (second == '!') {
            if (need(4))
                return eof ? fail("unexpected end of file", at) : Scan::NeedMore;
            if (std::memcmp(buf + at, "<!--", 4) == 0) {
                tokenEnd = findFrom(at + 4, "-->");
                if (!tokenEnd)
                    return eof ? fail("unterminated comment", at) : Scan::NeedMore;
            } else {
                if (need(9))
                    return eof ? fail("unexpected end of file", at) : Scan::NeedMore;
                if (std::memcmp(buf + at, "<![CDATA[", 9) != 0 || mDepth == 0)
                    return Scan::WholeDocument;
                tokenEnd = findFrom(at + 9, "]]>");
                if (!tokenEnd)
                    return eof ? fail("unterminated CDATA section", at) : Scan::NeedMore;
            }
        } else {
            // A tag: up to the first ">" outside quotes.
            char quote = 0;
            for (size_t i = at + 1; i < end; ++i) {
                const char c = buf[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    tokenEnd = i + 1;
                    break;
                } else if (c == '<') {
                    return fail("malformed tag", at);
                }
            }
            if (!tokenEnd)
                return eof ? fail("unterminated tag", at) : Scan::NeedMore;
        }
        mFirstToken = false;
        if (second == '?' || second == '!') {
            mPos = tokenEnd;
            continue;
        }
        const bool endTag = second == '/';
        const bool empty = !endTag && buf[tokenEnd - 2] == '/';
        size_t nameStart = at + (endTag ? 2 : 1);
        size_t nameEnd = nameStart;
        while (nameEnd < tokenEnd - 1 && !IsSpace(buf[nameEnd]) && buf[nameEnd] != '/' && buf[nameEnd] != '>')
            ++nameEnd;
        const std::string_view name(buf + nameStart, nameEnd - nameStart);
        if (name.empty())
            return fail("malformed tag", at);
        if (endTag) {
            for (size_t i = nameEnd; i < tokenEnd - 1; ++i)
                if (!IsSpace(buf[i]))
                    return fail("malformed end tag", at);
        }

        if (mDepth == 0) {
            // The root; a second element beside it is left to the whole-document parse.
            if (endTag)
                return fail("end tag without a start tag", at);
            if (mRootSeen)
                return Scan::WholeDocument;
            if (!tagParses(buf + at, tokenEnd - at, name))
                return fail("malformed root element", at);
            mRootSeen = true;
            mRootName = name;
            if (empty)
                mRootDone = true;
            else
                mDepth = 1;
            mPending = mPos = tokenEnd;
            continue;
        }
        if (mDepth == 1) {
            if (endTag) {
                // The root ends: what is pending between its children goes first.
                if (name != mRootName)
                    return fail("mismatched end tag", at);
                if (!flush(buf, at))
                    return Scan::Failed;
                mDepth = 0;
                mRootDone = true;
                mPending = mPos = tokenEnd;
                continue;
            }
            if (name == "Files") {
                // A later "Files" replaces what an earlier one held.
                if (!flush(buf, at))
                    return Scan::Failed;
                if (!tagParses(buf + at, tokenEnd - at, name))
                    return fail("malformed Files element", at);
                mFiles.clear();
                mInFiles = !empty;
                if (!empty)
                    mDepth = 2;
                mPending = mPos = tokenEnd;
                continue;
            }
            // Another child of the root is parsed whole with what is pending.
            if (!empty)
                mDepth = 2;
            mPos = tokenEnd;
            continue;
        }
        if (mDepth == 2 && endTag) {
            if (mInFiles) {
                if (name != "Files")
                    return fail("mismatched end tag", at);
                if (!flush(buf, at))
                    return Scan::Failed;
                mInFiles = false;
                mDepth = 1;
                mPending = mPos = tokenEnd;
                continue;
            }
            // The end of another child of the root: pugixml checks its name with the fragment.
            mDepth = 1;
            mPos = tokenEnd;
            if (tokenEnd - mPending >= mBatch && !flush(buf, tokenEnd))
                return Scan::Failed;
            continue;
        }
        // Inside the root's children: depth only.
        if (endTag)
            --mDepth;
        else if (!empty)
            ++mDepth;
        mPos = tokenEnd;
        // After a whole child of "Files", a batch that is large enough goes to pugixml.
        if (mInFiles && mDepth == 2 && tokenEnd - mPending >= mBatch && !flush(buf, tokenEnd))
            return Scan::Failed;
    }
    if (!eof)
        return Scan::NeedMore;
    if (!mRootSeen)
        return fail("No document element found", end);
    if (!mRootDone)
        return fail("unexpected end of file", end);
    return Scan::Done;
}
}

LookupReadResult ReadLookupFile(const QString &path, MediaFileRepList &files, size_t batchBytes)
{
    LookupReadResult result;
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO in the file's place must not block the open.
    const int fd = path.isEmpty() ? -1 : ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = path.isEmpty() ? ENOENT : errno;
        result.missing = err == ENOENT;
        result.error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
        return result;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result.error = path + QStringLiteral(": not a regular file");
        return result;
    }
    if (st.st_size > XMLFile::kMaxFileSize) {
        ::close(fd);
        result.error = path + QStringLiteral(": file too large (%1 bytes)").arg(qint64(st.st_size));
        return result;
    }

    MediaFileRepList read;
    LookupScanner scanner(read, std::max<size_t>(batchBytes, 1));
    std::vector<char> buffer;
    size_t used = 0;
    bool eof = false;
    bool first = true;
    Scan scan = Scan::NeedMore;
    // The file is read to its size at open at most: a file that grows meanwhile is not followed.
    size_t remaining = size_t(st.st_size);
    while (scan == Scan::NeedMore) {
        // The bytes before the pending batch are done with.
        const size_t keep = scanner.start();
        if (keep > 0) {
            std::memmove(buffer.data(), buffer.data() + keep, used - keep);
            used -= keep;
            scanner.dropped(keep);
        }
        if (!eof) {
            const size_t want = std::min(kReadBlock, remaining);
            if (buffer.size() < used + want)
                buffer.resize(used + want);
            size_t got = 0;
            while (got < want) {
                const ssize_t n = ::read(fd, buffer.data() + used + got, want - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    const int err = errno;
                    ::close(fd);
                    result.error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
                    return result;
                }
                if (n == 0)
                    break;
                got += size_t(n);
            }
            used += got;
            remaining -= got;
            eof = remaining == 0 || got < want;
        }
        if (first && used >= 2) {
            first = false;
            const auto byte = [&](size_t i) { return uint8_t(buffer[i]); };
            // A byte-order mark of another encoding, or the NUL bytes of one without it: the whole-document way.
            if ((byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0xFF && byte(1) == 0xFE) || byte(0) == 0 || byte(1) == 0) {
                scan = Scan::WholeDocument;
                break;
            }
            if (used >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
                scanner.skip(3);
        }
        scan = scanner.scan(buffer.data(), used, eof);
    }
    ::close(fd);
    if (scan == Scan::WholeDocument)
        return ReadWholeDocument(path, files);
    if (scan == Scan::Failed) {
        result.error = scanner.error();
        return result;
    }
    files = std::move(read);
    result.ok = true;
    return result;
}
