// The HTTPS calls over WinHTTP, synchronous, one session, connection and
// request per hop, every handle closed before the hop returns.
//
// WinHTTP follows no redirect here: the call follows them itself, so the
// limit and the https-only rule are those of every platform. The system's
// certificate store decides trust; nothing turns its checks off.
//
// A refused connection or a failed name look-up shows only when the request
// is sent (WinHttpConnect just makes a handle), so those numbers, and the
// proxy's, take the connection step's sentence whichever call gave them.
#include "service/netclient.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cwchar>
#include <optional>

#include "base/utf8.h"
#include "service/netclient_hop.h"

namespace qm::service {

// ---- cancelling ------------------------------------------------------------------------

// Closing the request handle makes the call blocked on it return.
void CallCancel::cancel() {
  stop_.store(true);
  std::lock_guard<std::mutex> lock(mutex_);
  if (active_) ::WinHttpCloseHandle(static_cast<HINTERNET>(active_));
  active_ = nullptr;
}

void initNetwork() {}

namespace hop {

namespace {

std::wstring wide(std::string_view text) {
  const std::u16string u = base::utf8ToUtf16(text);
  return std::wstring(u.begin(), u.end());
}

struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h) ::WinHttpCloseHandle(h);
  }
};

bool isConnectionNumber(std::int64_t n) {
  return n == 12007 || n == 12029 || n == 12166 || n == 12167 || n == 12178 || n == 12180;
}

Outcome failedAt(Step step) {
  Outcome out;
  out.failed = true;
  out.number = winHttpErrorNumber(::GetLastError());
  out.step = isConnectionNumber(out.number) ? Step::Connect : step;
  return out;
}

std::string errorSuffix() { return " (error " + std::to_string(::GetLastError()) + ")"; }

std::optional<std::wstring> textHeader(HINTERNET request, DWORD query) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return value;
}

// Sends the request and reads the answer on an open request handle.
Outcome exchange(const Request& r, HINTERNET request, Body& body) {
  std::string headers;
  if (std::string_view(r.verb) == "POST") headers += "Content-Type: " + r.contentType + "\r\n";
  if (r.accept) headers += "Accept: application/json\r\n";
  for (const auto& line : r.headers) headers += line + "\r\n";
  const std::wstring wideHeaders = wide(headers);
  const DWORD length = DWORD(r.body.size());
  void* data = r.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(r.body.data());
  if (!::WinHttpSendRequest(request, wideHeaders.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : wideHeaders.c_str(),
                            DWORD(wideHeaders.size()), data, length, length, 0))
    return failedAt(Step::Send);
  if (!::WinHttpReceiveResponse(request, nullptr)) return failedAt(Step::Receive);

  Outcome out;
  DWORD status = 0, size = sizeof status;
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    out.fatal = "The answer had no status" + errorSuffix();
    return out;
  }
  out.status = long(status);
  // From here a download's failure is the download breaking off.
  if (r.downloadPath && status == 200) body.started = true;
  if (const auto location = textHeader(request, WINHTTP_QUERY_LOCATION))
    out.redirect = base::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(location->data()),
                                                         location->size()));
  // A body that ends before its announced length was cut off.
  std::optional<std::uint64_t> announced;
  if (const auto text = textHeader(request, WINHTTP_QUERY_CONTENT_LENGTH)) {
    wchar_t* end = nullptr;
    const unsigned long long n = std::wcstoull(text->c_str(), &end, 10);
    if (end != text->c_str()) announced = n;
  }

  std::string buffer(65'536, '\0');
  std::uint64_t received = 0;
  for (;;) {
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request, &available)) return failedAt(Step::Receive);
    if (available == 0) break;
    DWORD read = 0;
    if (!::WinHttpReadData(request, buffer.data(), std::min<DWORD>(available, DWORD(buffer.size())), &read))
      return failedAt(Step::Receive);
    if (read == 0) break;
    received += read;
    if (!takeBody(body, out.status, buffer.data(), read)) return out;
  }
  if (announced && received < *announced) {
    out.failed = true;
    out.step = Step::Receive;
    out.number = kErrBroken;
  }
  return out;
}

}  // namespace

Outcome runHop(const Request& r, const std::string& host, const std::string& path, Body& body) {
  Outcome out;
  Handle session;
  session.h = ::WinHttpOpen(L"Quillmere", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session.h)
    session.h = ::WinHttpOpen(L"Quillmere", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session.h) {
    out.fatal = "WinHTTP is not available" + errorSuffix();
    return out;
  }
  const int connectMs = int(r.connectSeconds * 1000);
  const int stallMs = int(r.stallSeconds * 1000);
  ::WinHttpSetTimeouts(session.h, connectMs, connectMs, stallMs, stallMs);

  Handle connection;
  connection.h = ::WinHttpConnect(session.h, wide(host).c_str(), INTERNET_DEFAULT_HTTPS_PORT, 0);
  if (!connection.h) return failedAt(Step::Connect);
  HINTERNET request = ::WinHttpOpenRequest(connection.h, wide(r.verb).c_str(), wide(path).c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                           WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE);
  if (!request) {
    out.fatal = "Cannot open the request" + errorSuffix();
    return out;
  }
  DWORD disable = WINHTTP_DISABLE_REDIRECTS;
  ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  // The wait for the answer's headers has a limit of its own, which the
  // session's time-outs leave unlimited in some implementations (wine's).
  DWORD answerMs = DWORD(stallMs);
  ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answerMs, sizeof answerMs);

  CallCancel* cancel = r.options ? r.options->cancel : nullptr;
  if (cancel) cancel->attach(request);
  if (!cancel || !cancel->cancelled()) out = exchange(r, request, body);
  const bool ours = !cancel || cancel->detach();
  if (ours) ::WinHttpCloseHandle(request);
  if (cancel && cancel->cancelled()) out.cancelled = true;
  return out;
}

}  // namespace hop

}  // namespace qm::service
