// OEM, ONVIF and intercom identity files (a customer copy under
// /mnt/nand/cust over the factory copy under /opt/ch), the built-in device
// types, the P2P ids in the identity chip, and the product version text.
#pragma once

extern "C" {

struct OemInfo {
  char DEVICETYPE[32];
  char OEMVERSION[32];
  char OEMBUILDTIME[32];
  char SN[32];
  char HW[32];
  char ETHMAC[32];
  char WIFIMAC[32];
  char MBL[32];
  char LANGUAGE[32];
};

struct OnvifOemInfo {
  char name[32];
  char location[32];
  char city[32];
  char manufacturer[32];
  char model[32];
};

struct KvConfigInfo {
  char DEVICETYPE[32];
  char EXTNUMBER[32];
  char MAINNUMBER[32];
  char EXTNAME[32];
  char ADDRESSBOXIP[32];
  char NOTES[32];
  char MANAGECENTER[32];
};

int GetOemInfo(OemInfo* info);
int GetOemInfoDefault(OemInfo* info);
int GetOemInfo_byxml(const char* xml, OemInfo* info);
int SaveOemInfo(const OemInfo* info);
int GetOnvifOemInfo(OnvifOemInfo* info);
int Load_kv_info_from_string(const char* xml, KvConfigInfo* info);
int GetKvInfo(KvConfigInfo* info);
int SaveKvInfo(const KvConfigInfo* info);
const char* GetProductVersion(void);
int ReadCorlipConfig(void);
int ReadMavrinId(void);
int ReadSzyServerNo(void);

}  // extern "C"
