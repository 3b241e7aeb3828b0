// The native open dialog (GtkFileChooserNative) and message dialog (GtkMessageDialog), both
// shown without blocking the loop; the command's reply is sent when the user answers.
#include <gtk/gtk.h>

#include <memory>

#include "platform/shell/shell_state_linux.h"

namespace brindlex::platform::shell_detail {
namespace {

struct Pending {
    ReplyChannel reply;
    bool multiple = false;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    nlohmann::json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        auto paths = nlohmann::json::array();
        for (GSList* at = files; at; at = at->next) {
            paths.push_back(static_cast<char*>(at->data));
            g_free(at->data);
        }
        g_slist_free(files);
        if (pending->multiple)
            answer = std::move(paths);
        else if (!paths.empty())
            answer = paths[0];
    }
    pending->reply.send(json_reply(answer));
    g_object_unref(dialog);
}

struct MessageReply {
    ReplyChannel reply;
};

// A key the page did not take (Escape, for one) goes back to GTK once the page is done with it,
// and WebKit expects that very event to come back through the view. By then the page may have
// opened this dialog, which holds the grab: the event would answer the dialog at once, and the
// view, never seeing it again, would drop the next key typed into the page. Events from before
// the dialog opened go on to the view, where they would have gone without it.
gboolean on_message_key(GtkWidget*, GdkEventKey* event, gpointer opened_after) {
    auto before = static_cast<guint32>(GPOINTER_TO_UINT(opened_after));
    if (event->time == 0 || static_cast<gint32>(event->time - before) > 0 || !state().view) return FALSE;
    gtk_widget_event(GTK_WIDGET(state().view), reinterpret_cast<GdkEvent*>(event));
    return TRUE;
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<MessageReply> pending(static_cast<MessageReply*>(data));
    pending->reply.send(json_reply(nlohmann::json(response == GTK_RESPONSE_OK)));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

struct Kind {
    std::string_view name;
    GtkMessageType type;
};
const Kind kKinds[] = {{"info", GTK_MESSAGE_INFO}, {"warning", GTK_MESSAGE_WARNING}, {"error", GTK_MESSAGE_ERROR}};

}  // namespace

void show_open_dialog(const CommandCall& call, ReplyChannel& reply) {
    Args args(call);
    auto directory = args.optional<bool>("directory");
    if (!directory.ok()) return reply.send(std::move(directory).error());
    auto multiple = args.optional<bool>("multiple");
    if (!multiple.ok()) return reply.send(std::move(multiple).error());
    auto title = args.optional<std::string>("title");
    if (!title.ok()) return reply.send(std::move(title).error());
    auto start = args.optional<std::string>("defaultPath");
    if (!start.ok()) return reply.send(std::move(start).error());

#ifdef BRINDLEX_TEST_BUILD
    // Tests answer the open dialog through the environment: the path to choose, or empty text
    // for a cancelled dialog. Release builds have no such door.
    if (const char* answer = g_getenv("BRINDLEX_TEST_OPEN_DIALOG")) {
        nlohmann::json chosen = nullptr;
        if (*answer) chosen = multiple->value_or(false) ? nlohmann::json::array({answer}) : nlohmann::json(answer);
        return reply.send(json_reply(chosen));
    }
#endif
    bool folders = directory->value_or(false);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title->value_or(folders ? "Choose a folder" : "Open").c_str(), state().window,
        folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple->value_or(false));
    if (*start && !(*start)->empty()) {
        if (g_file_test((*start)->c_str(), G_FILE_TEST_IS_DIR))
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), (*start)->c_str());
        else
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), (*start)->c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto* pending = new Pending{std::move(reply), multiple->value_or(false)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void show_message_dialog(const CommandCall& call, ReplyChannel& reply) {
    Args args(call);
    auto message = args.required<std::string>("message");
    if (!message.ok()) return reply.send(std::move(message).error());
    auto title = args.optional<std::string>("title");
    if (!title.ok()) return reply.send(std::move(title).error());
    auto kind = args.optional<std::string>("kind");
    if (!kind.ok()) return reply.send(std::move(kind).error());
    auto ok_label = args.optional<std::string>("okLabel");
    if (!ok_label.ok()) return reply.send(std::move(ok_label).error());
    auto cancel_label = args.optional<std::string>("cancelLabel");
    if (!cancel_label.ok()) return reply.send(std::move(cancel_label).error());

    GtkMessageType type = GTK_MESSAGE_INFO;
    for (const auto& row : kKinds)
        if (*kind && row.name == **kind) type = row.type;
    GtkWidget* dialog = gtk_message_dialog_new(
        state().window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", message->c_str());
    if (*title) gtk_window_set_title(GTK_WINDOW(dialog), (*title)->c_str());
    if (*cancel_label) gtk_dialog_add_button(GTK_DIALOG(dialog), (*cancel_label)->c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label->value_or("OK").c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    auto* pending = new MessageReply{std::move(reply)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
    if (state().last_key_time != 0) {
        gpointer opened_after = GUINT_TO_POINTER(state().last_key_time);
        g_signal_connect(dialog, "key-press-event", G_CALLBACK(on_message_key), opened_after);
        g_signal_connect(dialog, "key-release-event", G_CALLBACK(on_message_key), opened_after);
    }
    gtk_widget_show(dialog);
}

}  // namespace brindlex::platform::shell_detail
