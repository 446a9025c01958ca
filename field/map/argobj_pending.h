#pragma once
// Stand-ins for the event-box table's calls until it lands.
struct EvBoxRecord;

// The first event box of that name; null none.
EvBoxRecord* ArgObjFindEventBox(const char* name);
