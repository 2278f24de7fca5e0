/*
 * Fills and reads the thrown failures; a PaMsgException is born with one message, so its first
 * entry is present from the start.
 */
#include "platform/zrstore/zr_exceptions.h"

ZRException::ZRException(int msg_id, std::u16string text) : msg_id_(msg_id), text_(std::move(text)) {}

PaMessage::PaMessage(int id, std::u16string text) : id_(id), text_(std::move(text)) {}

const PaMessage* ExcpMsg::GetAt(int index) const {
  // Checked before the cast, since -1 would become a huge unsigned index.
  if (index < 0 || index >= GetCount()) return nullptr;
  return &messages_[static_cast<size_t>(index)];
}

PaMsgException::PaMsgException(int msg_id, std::u16string text) {
  messages_.Add(PaMessage(msg_id, std::move(text)));
}

std::u16string PaMsgException::GetMessageText() const {
  std::u16string text;
  for (int i = 0; i < messages_.GetCount(); ++i) {
    if (i) text += u'\n';
    text += messages_.GetAt(i)->GetText();
  }
  return text;
}
