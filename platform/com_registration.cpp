#include "platform/com_registration.h"

#include <objbase.h>

#include <iterator>

namespace sonavire {

namespace {

class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (key_) RegCloseKey(key_);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  LONG Create(HKEY parent, const std::wstring& path) {
    return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key_, nullptr);
  }
  // name null: the key's default value.
  LONG SetString(const wchar_t* name, const wchar_t* value) {
    const DWORD bytes = static_cast<DWORD>((lstrlenW(value) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes);
  }

 private:
  HKEY key_ = nullptr;
};

std::wstring ClassKeyPath(REFCLSID clsid) { return L"CLSID\\" + GuidToString(clsid); }

}  // namespace

std::wstring GuidToString(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, std::size(text));
  return text;
}

HRESULT RegisterInprocServer(HKEY root, REFCLSID clsid, const wchar_t* name, const wchar_t* modulePath,
                             const wchar_t* threadingModel) {
  RegKey classKey;
  LONG error = classKey.Create(root, ClassKeyPath(clsid));
  if (error == ERROR_SUCCESS) error = classKey.SetString(nullptr, name);
  RegKey serverKey;
  if (error == ERROR_SUCCESS) error = serverKey.Create(root, ClassKeyPath(clsid) + L"\\InprocServer32");
  if (error == ERROR_SUCCESS) error = serverKey.SetString(nullptr, modulePath);
  if (error == ERROR_SUCCESS) error = serverKey.SetString(L"ThreadingModel", threadingModel);
  return HRESULT_FROM_WIN32(error);
}

HRESULT UnregisterInprocServer(HKEY root, REFCLSID clsid) {
  const LONG error = RegDeleteTreeW(root, ClassKeyPath(clsid).c_str());
  return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(error);
}

}  // namespace sonavire
