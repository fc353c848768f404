#pragma once
// The numbers of the add-in's dialogs and of their controls, which the
// templates give the controls and the dialog procedures look them up by.

namespace ovw::addin {

// Dialogs.
inline constexpr int kInstallDialog = 7001;
inline constexpr int kSelectCardDialog = 7002;
inline constexpr int kSelectCardsDialog = 7004;
inline constexpr int kEnterCommentDialog = 7005;
inline constexpr int kWinFaxDialog = 7006;

// The Cardfile field of dialogs 7002 and 7004, which a chosen file fills,
// and their Browse button.
inline constexpr int kCardfileField = 1001;
inline constexpr int kBrowse = 101;
// Select card.
inline constexpr int kIndexField = 1002;
inline constexpr int kCardList = 2003;
// Select cards: the choice of cards and the index range.
inline constexpr int kCardfileLabel = 9001;
inline constexpr int kAll = 3002, kMarked = 3003, kRange = 3004;
inline constexpr int kFromField = 1005, kToField = 1006, kFromLabel = 9005, kToLabel = 9006;
// Enter comment.
inline constexpr int kCommentField = 1004;
// Verify recipient info.
inline constexpr int kNameField = 1010;
inline constexpr int kNumberList = 2004;
// Install.
inline constexpr int kIcon = 4008;
inline constexpr int kWinFaxCheck = 3007;
inline constexpr int kVersionLabel = 9101;

}  // namespace ovw::addin
