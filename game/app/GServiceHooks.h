#pragma once
// Connects the lower services to what sits above them: the database takes the player's language
// from the player data; the file service takes the data folder from the configuration, shows its
// waiting message through Flash and clears the database's cached values on a content refresh.
// The garage, the AI's bots and the GPS voice join as they are built.

void InstallServiceHooks();
