/*
 * Reads a record field's entry texts through the object model and finds the entry of one
 * attachment among them. Both look-ups fetch the whole list again through entries(), split each
 * text and answer the first match; nothing is cached, so an answer goes stale once the record's
 * entry changes. The free functions hold no state and work on the texts alone.
 */
#include "server/tav/zrrpc/records/attachment_folder.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <climits>

#include "lib/pellutil/tav_exception.h"

namespace ZrRpc {

AttachmentEntry split_attachment_entry(const Kesh::UString& entry) {
  AttachmentEntry parts;
  Kesh::UString* targets[] = {&parts.dbid_text, &parts.stored_name, &parts.size_text};
  const unsigned length = entry.length();
  unsigned start = 0;
  for (Kesh::UString* target : targets) {
    unsigned end = start;
    while (end < length && entry[end] != u'\n') {
      ++end;
    }
    *target = entry.substr(start, end - start);
    // "7\nnotes.txt\n99" ends here in the third round, with has_description still false. One more
    // line feed at its end would leave the loop instead and give a description that is present but
    // empty.
    if (end >= length) {
      return parts;
    }
    start = end + 1;
  }
  parts.has_description = true;
  parts.description = entry.substr(start);
  return parts;
}

bool stored_name_matches(const Kesh::UString& stored_name, const Kesh::UString& file_name) {
  if (stored_name == file_name) {
    return true;
  }
  // Stored names may carry the directory the file came from; a backslash separates it whatever the
  // platform, as the object model stores it.
  Kesh::UString tail = utext("\\");
  // The backslash is part of the tail, so "C:\logs\mycrash.log" does not match "crash.log".
  tail += file_name;
  return stored_name.length() >= tail.length() &&
         stored_name.substr(stored_name.length() - tail.length()) == tail;
}

Kesh::UString without_directory(const Kesh::UString& path) {
  const Kesh::UString slash = from_om_text(AdEnvironment::Slash());
  unsigned start = 0;
  // An empty separator must end the loop: `at` would never advance past it. The whole path is then
  // returned.
  for (unsigned at = path.find(slash); at != Kesh::UString::npos && !slash.empty();
       at = path.find(slash, at + slash.length())) {
    start = at + slash.length();
  }
  return path.substr(start);
}

bool parse_entry_number(const Kesh::UString& text, int* value) {
  const unsigned length = text.length();
  unsigned i = 0;
  while (i < length && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) {
    ++i;
  }
  // Without this, an empty or blank text would read as 0.
  if (i == length) {
    return false;
  }
  long long number = 0;
  for (; i < length; ++i) {
    const UChar c = text[i];
    if (c < u'0' || c > u'9') {
      return false;
    }
    number = number * 10 + (c - u'0');
    // Checked after each digit, so the next multiplication cannot overflow however long the text
    // is. `value` is written on success only.
    if (number > INT_MAX) {
      return false;
    }
  }
  *value = static_cast<int>(number);
  return true;
}

AttachmentFolder::AttachmentFolder(const AdEntityPtr& record, const Kesh::UString& field_name, int field_dbid)
    : entity_(record), name_(field_name), dbid_(field_dbid) {}

AttachmentFolder::~AttachmentFolder() = default;

std::string AttachmentFolder::trace_string() const {
  const std::string record =
      entity_ ? describe_object_by_name("AdEntity", entity_.get()) : std::string("NULL");
  return "AttachmentFolder: (rec:" + record + " :: name:" + utf8_text(name_) +
         " :: dbid:" + std::to_string(dbid_) + ")";
}

std::vector<Kesh::UString> AttachmentFolder::entries() const {
  std::vector<Kesh::UString> texts;
  if (!entity_) {
    return texts;
  }
  std::vector<std::u16string> stored;
  try {
    stored = entity_->GetAttachmentEntries(om_text(name_));
  } catch (const PaMsgException& e) {
    throw ZRInternalErrorException(from_om_text(e.GetMessageText()), nullptr);
  }
  for (const std::u16string& entry : stored) {
    texts.push_back(from_om_text(entry));
  }
  return texts;
}

Kesh::UString AttachmentFolder::entry_by_dbid(int attachment_dbid) const {
  // An unreadable dbid raises only when it stands before the match; entries after the match are
  // not looked at.
  for (const Kesh::UString& entry : entries()) {
    int dbid = 0;
    if (!parse_entry_number(split_attachment_entry(entry).dbid_text, &dbid)) {
      throw ZRInternalErrorException(utext("Error converting string to dbid"), nullptr);
    }
    if (dbid == attachment_dbid) {
      return entry;
    }
  }
  return Kesh::UString();
}

Kesh::UString AttachmentFolder::entry_by_name(const Kesh::UString& file_name) const {
  // When several stored names match, the first in entry order wins.
  for (const Kesh::UString& entry : entries()) {
    if (stored_name_matches(split_attachment_entry(entry).stored_name, file_name)) {
      return entry;
    }
  }
  return Kesh::UString();
}

}  // namespace ZrRpc
