// The DDNS client: the library speaks no DDNS protocol; it writes the update
// clients' settings files, starts them under /opt/ch and follows the DIDER
// client through the machine status table.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

struct DdnsTypeEntry {
  char type_name[256];
  char domain[256];
  int32_t number;
  char home_page[256];
  int32_t provider;
};

// The standard services; a row with an empty type name ends the list.
extern const DdnsTypeEntry gDdnsTypeList[];

int CheckDomain(const char* domain);
// The DVRID: the decimal value of the serial number's last four bytes.
int DdnsReadSerialNumber(char* out);
int GetDdnsTypeList(char* buf, int size);
// type_name and server_addr hold 256 bytes each.
int GetDdnsInfo(const char* text, char* type_name, char* server_addr, int* provider);
// addr holds 16 bytes.
int UpdateDdnsDomain(const char* service, const char* host, const char* prefix, const char* user,
                     const char* password, char* addr, int* status_id);
int LoginDdnsDomain(const char* service, const char* host, const char* prefix, const char* user,
                    const char* password);
// user and password hold 32 and 20 bytes (the table's fields).
int RegisterDdnsDomain(const char* service, const char* host, const char* prefix, char* user, char* password);
int StopDdns(const char* service);

}  // extern "C"

// The poll of the DIDER client: the pause between polls (100 ms on the unit)
// and their count (200) can be changed by tests. A client that has not
// written its pid by the third poll counts as ended, so a test on a loaded
// machine gives it longer polls and fewer of them.
void DdnsSetPollMs(int ms);
void DdnsSetPolls(int n);
// The values in use; setting 0 restores the unit's.
int DdnsPollMs();
int DdnsPolls();
