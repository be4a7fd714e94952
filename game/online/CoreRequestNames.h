#pragma once
// The names under which the id bank shows the core requests and the GPS tracker's messages in the logs:
// each with the id of its descriptor text, registered without a reader. The texts of requests this client
// sends or reads are the same as those it sends; the others are the server's, as it publishes them.

#include "qvNet/qvNetTexts.h"

constexpr int kCoreRequestNameCount = 59;
constexpr int kGpsTrackerNameCount = 8;

// The server request client's core requests, in their registration order.
extern const qvNetText kCoreRequestNames[kCoreRequestNameCount];
// The GPS tracker's requests and answers, registered by the online service at Init.
extern const qvNetText kGpsTrackerNames[kGpsTrackerNameCount];

// Every entry of one table into the id bank, but for an id the bank already names.
void RegisterNames(const qvNetText* names, int count);
// The families the lobby network service names when it is set up: the save-game, database, news, car
// dealer, statistics, ranking and text-check messages this client sends or reads.
void RegisterServiceFamilyNames();
