// A small wrapper over MSXML 3.0's document object model for writing one XML
// document to one file: the nodes are built in the order they appear, and the
// document is saved when asked (and once more at the end of use if that save
// did not succeed).
#pragma once

#include <windows.h>
#include <msxml2.h>

#include "platform/com_ptr.h"

namespace sonavire {

class XmlFile {
 public:
  // Characters of the path field, terminator included.
  static constexpr int kPathChars = 260;

  // Initialises COM on the calling thread and creates the document; the path
  // is kept (cut to the field) for Save.
  explicit XmlFile(const wchar_t* path);
  // End of use: retries the save once if none succeeded yet, then releases the
  // document and COM.
  ~XmlFile();
  XmlFile(const XmlFile&) = delete;
  XmlFile& operator=(const XmlFile&) = delete;

  // False when the XML object model could not be created.
  bool HasDocument() const { return static_cast<bool>(document_); }
  const wchar_t* Path() const { return path_; }

  // Every operation returns an HRESULT, E_FAIL when there is no document.
  // Appends the processing instruction "xml" with "version='1.0'".
  HRESULT AddDeclaration();
  // Creates an element that is not attached yet.
  HRESULT CreateElement(const wchar_t* name, ComPtr<IXMLDOMElement>* element);
  // Appends the indent text and then a new element to the parent. The new
  // element comes back through `element` (when given) even if appending failed.
  HRESULT AppendChildElement(const wchar_t* name, const wchar_t* indent, IXMLDOMNode* parent,
                             ComPtr<IXMLDOMElement>* element);
  HRESULT AppendText(const wchar_t* text, IXMLDOMNode* parent);
  // Appends a line feed followed by `level` tabs.
  HRESULT AppendIndent(int level, IXMLDOMNode* node);
  // Attaches an attribute node carrying the value as a string.
  HRESULT SetAttribute(const wchar_t* name, const wchar_t* value, IXMLDOMElement* element);
  HRESULT AppendToDocument(IXMLDOMNode* element);
  // Saves the document to the path (only if its XML text can be read).
  HRESULT Save();
  bool Saved() const { return saved_ != 0; }

 private:
  int saved_ = 0;
  ComPtr<IXMLDOMDocument> document_;
  wchar_t path_[kPathChars] = {};
  // CoUninitialize only balances a CoInitialize that succeeded.
  bool comInitialised_ = false;
};

}  // namespace sonavire
