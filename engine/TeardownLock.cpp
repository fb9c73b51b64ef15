/*
 * Takes the message manager lock at most once and keeps it until the destructor releases it.
 */
#include "engine/TeardownLock.h"

TeardownLock::~TeardownLock()
{
    held.reset();
}

void TeardownLock::lockForTeardown()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (held != nullptr || mm == nullptr || mm->currentThreadHasLockedMessageManager())
        return;

    held = std::make_unique<juce::MessageManagerLock>();
}
