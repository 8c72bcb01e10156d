// Feeds arbitrary bytes to the JSON reader, then packs what it read and reads that again.
#include <cstddef>
#include <cstdint>

#include "JSONNode.h"
#include "Log.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    LogSetSyslog(false);
    LogSetMirror(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    std::unique_ptr<JSONNode> root = JSONNode::createRootWithData(input);
    if (root) {
        // The getters the protocol uses, on every member.
        for (const JSONNode *child : root->subNodes()) {
            (void)root->stringForKey(child->name());
            (void)root->booleanForKey(child->name());
            (void)root->doubleForKey(child->name());
            (void)root->dataForKey(child->name());
            (void)child->objectsArrayForKey();
            (void)child->colorForKey();
        }
        QByteArray packed;
        root->pack(packed);
        root->packCompact(packed);
        (void)JSONNode::createRootsWithData(packed);
    }
    (void)JSONNode::createRootsWithData(input);
    return 0;
}
