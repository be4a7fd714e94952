/*
 * Keeps a table of live sound clients with a use count for each. GetStereoClient finds a client by
 * name or makes one and takes a use through RetainClient; ReleaseClient gives a use back and
 * deletes the client with the last one. The table is read and changed under clientLock. A client
 * in turn owns a doubly linked list of emitters, which its destructor empties.
 */
#include <cstring>
#include <new>

#include "audio/CSoundClient.h"
#include "audio/GSAudio.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

CStereoSoundClient* GSAudio::GetStereoClient(const char* name) {
    if (!name) {
        return nullptr;
    }
    CStereoSoundClient* client = nullptr;
    {
        qvSysMutexLock lock(clientLock);
        for (const GSAudioClientEntry& entry : liveClients) {
            if (entry.client && entry.client->description &&
                strncmp(entry.client->description->name, name, kAudioNameSize) == 0) {
                client = static_cast<CStereoSoundClient*>(entry.client);
                break;
            }
        }
    }
    bool created = false;
    if (!client) {
        GSAudioClientDesc* desc = FindClient(name);
        if (!desc) {
            return nullptr;
        }
        client = new (std::nothrow) CStereoSoundClient(desc, FindMixer(desc->mixer));
        QV_GUARD_RET(g_gameLibrary, client != nullptr, nullptr, "GSAudio::GetStereoClient: no memory for \"%.30s\"",
                     name);
        created = true;
    }
    // RetainClient takes clientLock itself, after the search above has let it go. A new client
    // refused for want of a free entry belongs to nobody yet and is deleted here; a found one
    // stays with its holders.
    if (!RetainClient(client)) {
        if (created) {
            delete client;
        }
        return nullptr;
    }
    return client;
}

bool GSAudio::RetainClient(CSoundClient* client) {
    qvSysMutexLock lock(clientLock);
    GSAudioClientEntry* freeEntry = nullptr;
    for (GSAudioClientEntry& entry : liveClients) {
        if (entry.client == client) {
            ++entry.useCount;
            return true;
        }
        if (!entry.client && !freeEntry) {
            freeEntry = &entry;
        }
    }
    QV_GUARD_RET(g_gameLibrary, freeEntry != nullptr, false,
                 "GSAudio::RetainClient: client refused, kAudioLiveClientCapacity = %d in use",
                 kAudioLiveClientCapacity);
    freeEntry->client = client;
    freeEntry->useCount = 1;
    return true;
}

void GSAudio::ReleaseClient(CSoundClient* client) {
    if (!client) {
        return;
    }
    // The entry is cleared under the lock but the client is deleted after it, so this function
    // does not hold clientLock while the destructor and the emitters' Delete run. A count of 2
    // drops to 1 and the client lives on.
    CSoundClient* dead = nullptr;
    {
        qvSysMutexLock lock(clientLock);
        for (GSAudioClientEntry& entry : liveClients) {
            if (entry.client == client) {
                if (--entry.useCount <= 0) {
                    dead = entry.client;
                    entry = GSAudioClientEntry{};
                }
                break;
            }
        }
    }
    delete dead;
}

int32_t GSAudio::GetClientUseCount(const CSoundClient* client) {
    qvSysMutexLock lock(clientLock);
    for (const GSAudioClientEntry& entry : liveClients) {
        if (client && entry.client == client) {
            return entry.useCount;
        }
    }
    return 0;
}

CSoundClient::~CSoundClient() {
    // The head moves on and the links are cleared first, so each emitter is off the list when its
    // Delete runs.
    while (emitters) {
        CSoundClientEmitter* emitter = emitters;
        emitters = emitter->next;
        emitter->next = nullptr;
        emitter->prev = nullptr;
        emitter->Delete();
    }
}

void CSoundClient::AddEmitter(CSoundClientEmitter* emitter) {
    if (!emitter) {
        return;
    }
    emitter->prev = nullptr;
    emitter->next = emitters;
    if (emitters) {
        emitters->prev = emitter;
    }
    emitters = emitter;
}
