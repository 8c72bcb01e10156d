// The owner of a download: receives the Downloader's reports, each tagged with the owner's ref.
#pragma once

#include <cstdint>

class DownloaderDelegate
{
public:
    virtual ~DownloaderDelegate() = default;
    // A connection for the download was created: once at the start and once at each retry.
    virtual void downloadStarted(uint64_t ref) = 0;
    // The lengths changed: after each block, once when the response states no length, once at the end.
    virtual void dataReceived(uint64_t ref) = 0;
    // The file is in its final place.
    virtual void downloadComplete(uint64_t ref) = 0;
    // The download ended without a file.
    virtual void downloadFailed(uint64_t ref) = 0;
};
