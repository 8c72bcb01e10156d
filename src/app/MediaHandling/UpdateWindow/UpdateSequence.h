// What the update window's controller asks of the update sequencer above it (MediaMgr): the controller
// needs none of the sequencer's headers, and nothing below the sequencer includes them.
#pragma once

#include "MediaFileRep.h"

class UpdateSequence
{
public:
    // The catalogue read from Lookup.xml.
    virtual const MediaFileRepList &files() const = 0;
    // Begins a new update that the user asked for.
    virtual void start() = 0;
    // Begins the update that confirms the result of a download run or a removal.
    virtual void startConfirming() = 0;
    virtual bool startEnabled() const = 0;
    virtual bool readyForMediaDownload() const = 0;

protected:
    ~UpdateSequence() = default;
};

// The sequencer in force, set while it lives; null without one.
extern UpdateSequence *updateSequence;
