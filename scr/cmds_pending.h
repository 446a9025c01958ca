#pragma once
// Stand-ins for the field's event-box table until it lands here.
void CmdsEvBoxSetEnabled(int box, int enabled);
void CmdsEvBoxSetEnabledByName(const char* name, int enabled);
