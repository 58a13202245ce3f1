/*
 * Builds an XML document in memory through MSXML and writes it to the stored path in one save. The
 * constructor starts COM and creates the document; if that fails, document_ stays null and the
 * operations return E_FAIL. Elements are created detached and then appended, with line breaks and
 * tabs added as text nodes between them. A successful Save sets saved_, which the destructor reads
 * to decide on a last attempt.
 */
#include "video/xml_file.h"

#include <oleauto.h>

#include <cwchar>
#include <string>

#include "platform/guids.h"

namespace sonavire {

namespace {

// An owned BSTR for the calls that take one.
class Bstr {
 public:
  explicit Bstr(const wchar_t* text) : value_(SysAllocString(text ? text : L"")) {}
  Bstr() = default;
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR Get() const { return value_; }
  // Frees the held string first, since the callee overwrites the pointer without looking at it.
  BSTR* Put() {
    SysFreeString(value_);
    value_ = nullptr;
    return &value_;
  }

 private:
  BSTR value_ = nullptr;
};

// A VARIANT that borrows a BSTR (the Bstr keeps ownership).
VARIANT BorrowedString(const Bstr& text) {
  // Must not outlive the Bstr or be passed to VariantClear, which would free the string a second
  // time.
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text.Get();
  return v;
}

// Appends `child` to `parent`, dropping the returned reference.
HRESULT Append(IXMLDOMNode* parent, IXMLDOMNode* child) {
  if (!parent || !child) return E_POINTER;
  ComPtr<IXMLDOMNode> added;
  return parent->appendChild(child, added.Put());
}

}  // namespace

XmlFile::XmlFile(const wchar_t* path) {
  // S_FALSE, returned when COM is already initialised on this thread, counts as success and needs
  // its own CoUninitialize as well.
  comInitialised_ = SUCCEEDED(CoInitialize(nullptr));
  if (path) {
    // wcsncpy writes no terminator when the path has 259 characters or more, so the last place is
    // set by hand.
    wcsncpy(path_, path, kPathChars - 1);
    path_[kPathChars - 1] = L'\0';
  }
  ComPtr<IXMLDOMDocument> document;
  if (FAILED(CoCreateInstance(CLSID_DomDocument30, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                              document.PutVoid())) ||
      !document) {
    return;
  }
  document->put_async(VARIANT_FALSE);
  document->put_validateOnParse(VARIANT_FALSE);
  document->put_resolveExternals(VARIANT_FALSE);
  document->put_preserveWhiteSpace(VARIANT_TRUE);
  document_ = document;
}

XmlFile::~XmlFile() {
  if (!saved_) {
    saved_ = 1;
    Save();
  }
  // Released explicitly because the member's own destructor would run only after CoUninitialize.
  document_.Reset();
  if (comInitialised_) CoUninitialize();
}

HRESULT XmlFile::AddDeclaration() {
  if (!document_) return E_FAIL;
  Bstr target(L"xml"), data(L"version='1.0'");
  ComPtr<IXMLDOMProcessingInstruction> instruction;
  HRESULT hr = document_->createProcessingInstruction(target.Get(), data.Get(), instruction.Put());
  if (FAILED(hr)) return hr;
  return Append(document_.Get(), instruction.Get());
}

HRESULT XmlFile::CreateElement(const wchar_t* name, ComPtr<IXMLDOMElement>* element) {
  if (!document_) return E_FAIL;
  if (!element) return E_POINTER;
  Bstr tag(name);
  return document_->createElement(tag.Get(), element->Put());
}

HRESULT XmlFile::AppendChildElement(const wchar_t* name, const wchar_t* indent, IXMLDOMNode* parent,
                                    ComPtr<IXMLDOMElement>* element) {
  if (!document_) return E_FAIL;
  ComPtr<IXMLDOMElement> created;
  HRESULT hr = CreateElement(name, &created);
  if (SUCCEEDED(hr)) {
    // The indent goes in before the element, so that its tag starts on a new line.
    hr = AppendText(indent, parent);
    if (SUCCEEDED(hr)) hr = Append(parent, created.Get());
  }
  if (element) *element = created;
  return hr;
}

HRESULT XmlFile::AppendText(const wchar_t* text, IXMLDOMNode* parent) {
  if (!document_) return E_FAIL;
  Bstr data(text);
  ComPtr<IXMLDOMText> node;
  HRESULT hr = document_->createTextNode(data.Get(), node.Put());
  if (FAILED(hr)) return hr;
  return Append(parent, node.Get());
}

HRESULT XmlFile::AppendIndent(int level, IXMLDOMNode* node) {
  // Level 2 gives a line feed and two tabs; zero or a negative level gives the line feed alone.
  std::wstring indent(1, L'\n');
  indent.append(level > 0 ? static_cast<size_t>(level) : 0, L'\t');
  return AppendText(indent.c_str(), node);
}

HRESULT XmlFile::SetAttribute(const wchar_t* name, const wchar_t* value, IXMLDOMElement* element) {
  if (!document_) return E_FAIL;
  if (!element) return E_POINTER;
  Bstr attributeName(name), text(value);
  ComPtr<IXMLDOMAttribute> attribute;
  HRESULT hr = document_->createAttribute(attributeName.Get(), attribute.Put());
  if (FAILED(hr)) return hr;
  hr = attribute->put_value(BorrowedString(text));
  if (FAILED(hr)) return hr;
  // Receives the attribute of the same name that was displaced, if there was one, so that its
  // reference is released.
  ComPtr<IXMLDOMAttribute> replaced;
  return element->setAttributeNode(attribute.Get(), replaced.Put());
}

HRESULT XmlFile::AppendToDocument(IXMLDOMNode* element) {
  if (!document_) return E_FAIL;
  return Append(document_.Get(), element);
}

HRESULT XmlFile::Save() {
  if (!document_) return E_FAIL;
  Bstr xml;
  HRESULT hr = document_->get_xml(xml.Put());
  if (FAILED(hr)) return hr;
  Bstr destination(path_);
  hr = document_->save(BorrowedString(destination));
  // Later changes do not clear the flag: nodes added after a successful save reach the file only
  // through another call.
  if (SUCCEEDED(hr)) saved_ = 1;
  return hr;
}

}  // namespace sonavire
