// Test-only: puts a DER certificate into the machine's trusted root store
// through the system's certificate API, as an administrator installing a
// company CA would. Going through the API (not the registry) matters under
// Wine: the first open of the root store in a new prefix copies the host's
// roots into it, and a certificate written behind its back before that copy
// can be dropped by it. Exit 0 once the certificate is in the store.
#include <windows.h>
#include <wincrypt.h>

#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  HANDLE f = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  std::vector<BYTE> der(1 << 16);
  DWORD n = 0;
  BOOL read = ReadFile(f, der.data(), DWORD(der.size()), &n, nullptr);
  CloseHandle(f);
  if (!read || n == 0) return 1;
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!root) return 1;
  BOOL ok = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), n, CERT_STORE_ADD_REPLACE_EXISTING,
                                             nullptr);
  CertCloseStore(root, 0);
  return ok ? 0 : 1;
}
