// The platform components this layer provides, and their registration under their ProgIDs:
// "PlovaBase.SecurityInfo" (SecurityInfo, rights from t_User and t_AccessRight), "PlovaBase.LogServer"
// (LogServer, entries in t_Log), "OskaRESLOADER.Loader" (ResourceLoader, message catalogues from
// resources/<language>.json) and the shared property store's "MTxSpm.SharedPropertyGroupManager.1".
//
// Thread-safety: RegisterPlatformComponents may be called from any thread, any number of times.
#pragma once

namespace tallo::services {

inline constexpr const char* kSecurityInfoProgID = "PlovaBase.SecurityInfo";
inline constexpr const char* kLogServerProgID = "PlovaBase.LogServer";
inline constexpr const char* kResourceLoaderProgID = "OskaRESLOADER.Loader";
inline constexpr const char* kSharedPropertyGroupManagerProgID = "MTxSpm.SharedPropertyGroupManager.1";

// Registers the components above in the process's ProgID registry. Idempotent.
void RegisterPlatformComponents();

}  // namespace tallo::services
