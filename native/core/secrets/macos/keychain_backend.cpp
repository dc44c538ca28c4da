// The Keychain backend of the secret store. Not built on Linux (the core's build leaves out
// every macos/ folder); the macOS build compiles it and links -framework Security
// -framework CoreFoundation.
#include "secrets/macos/keychain_backend.hpp"

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <string>
#include <utility>
#include <vector>

namespace berthlark::secrets {

namespace {

constexpr const char* kService = "com.zt5corp.berthlark";
constexpr const char* kLabelPrefix = "Berthlark ";

// Owns one CoreFoundation reference.
template <typename T>
class Ref {
 public:
  // Takes over a reference the caller already owns and does not retain it, so only results of
  // Create or Copy functions may go in. A borrowed pointer would be released once too often.
  explicit Ref(T ref = nullptr) : ref_(ref) {}
  ~Ref() {
    if (ref_) CFRelease(ref_);
  }
  // The source is left null, so exactly one of the two releases the reference. The helpers below
  // rely on this to hand a Ref to their caller.
  Ref(Ref&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref& operator=(Ref&&) = delete;
  T get() const { return ref_; }
  // For Copy functions that write their result through a pointer. The old value is overwritten
  // without a release, so the Ref must still be empty.
  T* out() { return &ref_; }

 private:
  T ref_;
};

Ref<CFStringRef> cf_string(const std::string& s) {
  return Ref<CFStringRef>(
      CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(s.data()),
                              static_cast<CFIndex>(s.size()), kCFStringEncodingUTF8, false));
}

std::string to_string(CFStringRef s) {
  if (!s) return {};
  CFIndex len = CFStringGetLength(s);
  // An upper bound for the encoded length, usually more than is needed; the string is cut to the
  // bytes really written afterwards.
  CFIndex max = CFStringGetMaximumSizeForEncoding(len, kCFStringEncodingUTF8);
  std::string out(static_cast<std::size_t>(max), '\0');
  CFIndex used = 0;
  CFStringGetBytes(s, CFRangeMake(0, len), kCFStringEncodingUTF8, 0, false,
                   reinterpret_cast<UInt8*>(out.data()), max, &used);
  out.resize(static_cast<std::size_t>(used));
  return out;
}

// Throws StoreError with the system's text for the status. When there is no such text, the number
// stands in, as in "Keychain error -50".
[[noreturn]] void fail(OSStatus status) {
  Ref<CFStringRef> text(SecCopyErrorMessageString(status, nullptr));
  std::string reason = to_string(text.get());
  if (reason.empty()) reason = "Keychain error " + std::to_string(status);
  throw StoreError(reason);
}

// {class: generic password, service: ours} plus, when given, the account.
Ref<CFMutableDictionaryRef> query(const std::string* key) {
  Ref<CFMutableDictionaryRef> q(CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(q.get(), kSecClass, kSecClassGenericPassword);
  auto service = cf_string(kService);
  CFDictionarySetValue(q.get(), kSecAttrService, service.get());
  // Without a key the query matches every item of the service, which list() and erase_all() depend
  // on.
  if (key) {
    // The local reference ends with this block; the dictionary keeps its own, because it was
    // created with the CFType callbacks that retain their values.
    auto account = cf_string(*key);
    CFDictionarySetValue(q.get(), kSecAttrAccount, account.get());
  }
  return q;
}

Ref<CFDataRef> cf_data(const std::string& value) {
  return Ref<CFDataRef>(CFDataCreate(kCFAllocatorDefault,
                                     reinterpret_cast<const UInt8*>(value.data()),
                                     static_cast<CFIndex>(value.size())));
}

class KeychainBackend final : public SecretBackend {
 public:
  std::vector<std::pair<std::string, std::string>> list() override {
    // The file-based keychain refuses data together with kSecMatchLimitAll: list the accounts
    // first, then read each item.
    auto q = query(nullptr);
    // Without this limit the search would stop at the first match and return a single dictionary
    // instead of an array.
    CFDictionarySetValue(q.get(), kSecMatchLimit, kSecMatchLimitAll);
    CFDictionarySetValue(q.get(), kSecReturnAttributes, kCFBooleanTrue);
    Ref<CFTypeRef> found;
    OSStatus status = SecItemCopyMatching(q.get(), found.out());
    // An empty store is a normal answer, not a failure.
    if (status == errSecItemNotFound) return {};
    if (status != errSecSuccess) fail(status);
    std::vector<std::pair<std::string, std::string>> out;
    auto items = static_cast<CFArrayRef>(found.get());
    for (CFIndex i = 0; i < CFArrayGetCount(items); ++i) {
      // The array owns its dictionaries and each dictionary owns its account string. Both are
      // borrowed while `found` lives, so neither goes into a Ref.
      auto attrs = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(items, i));
      auto account = static_cast<CFStringRef>(CFDictionaryGetValue(attrs, kSecAttrAccount));
      std::string key = to_string(account);
      auto one = query(&key);
      // The match limit stays at its default of one, so the result is a single data object and not
      // an array.
      CFDictionarySetValue(one.get(), kSecReturnData, kCFBooleanTrue);
      Ref<CFTypeRef> data;
      status = SecItemCopyMatching(one.get(), data.out());
      if (status == errSecItemNotFound) continue;  // removed meanwhile
      if (status != errSecSuccess) fail(status);
      auto bytes = static_cast<CFDataRef>(data.get());
      // The length is passed explicitly, so a zero byte inside a value does not cut it short.
      out.emplace_back(key, std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)),
                                        static_cast<std::size_t>(CFDataGetLength(bytes))));
    }
    return out;
  }

  void put(const std::string& key, const std::string& value) override {
    auto q = query(&key);
    auto data = cf_data(value);
    Ref<CFMutableDictionaryRef> change(CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(change.get(), kSecValueData, data.get());
    // Updating comes first, because adding an item that exists fails as a duplicate. Only the data
    // is in `change`, so an existing item keeps its label and accessibility.
    OSStatus status = SecItemUpdate(q.get(), change.get());
    if (status == errSecSuccess) return;
    if (status != errSecItemNotFound) fail(status);
    auto label = cf_string(kLabelPrefix + key);
    // From here the search query becomes the description of the new item: it already holds class,
    // service and account, and gains the label, the data and the accessibility.
    CFDictionarySetValue(q.get(), kSecAttrLabel, label.get());
    CFDictionarySetValue(q.get(), kSecValueData, data.get());
    // The item can be read once the user has unlocked the device after a start, even while it is
    // locked again later.
    CFDictionarySetValue(q.get(), kSecAttrAccessible, kSecAttrAccessibleAfterFirstUnlock);
    status = SecItemAdd(q.get(), nullptr);
    if (status != errSecSuccess) fail(status);
  }

  void erase(const std::string& key) override { remove(query(&key)); }

  void erase_all() override { remove(query(nullptr)); }

 private:
  // Removes every matching item; none matching is fine.
  static void remove(const Ref<CFMutableDictionaryRef>& q) {
    OSStatus status = SecItemDelete(q.get());
    // Treating "not found" as success makes both erase calls repeatable.
    if (status != errSecSuccess && status != errSecItemNotFound) fail(status);
  }
};

}  // namespace

std::shared_ptr<SecretBackend> keychain_backend() { return std::make_shared<KeychainBackend>(); }

}  // namespace berthlark::secrets
