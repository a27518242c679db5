/*
 * Stands in for the user in conversion tests by answering from scripted queues. Each call takes
 * the next answer, or a default when the queue is empty, and records what was asked for later
 * checks.
 */
#include "scriptedconversionhost.h"

bool ScriptedConversionHost::runOptions(const ConvertOptionsBinding &binding)
{
    ConvertOptionsBinding b = binding;
    if (!b.log)
        b.log = this;
    ConvertOptionsModel model(b);
    // With no scripted answer left, the default answer is used.
    const OptionsAnswer answer = optionsAnswers.isEmpty() ? OptionsAnswer() : optionsAnswers.takeFirst();
    ConvertOptionsChoices fields = model.initialChoices();
    // The dialog state is recorded before any edit, as the user would first see it.
    optionsShown.append({binding.mode, model.kind(), fields, model.visibility(fields.dataType),
                         model.viewerEntries(), model.startTicks, model.endTicks});
    if (answer.edit)
        answer.edit(fields);
    // The model's flag is set only when the edit turned it on.
    if (fields.rrFile)
        model.setRrFile(true);  // the box writes the flag when it is toggled
    for (int i = 0; i < answer.views; ++i) {
        model.prepareForView(fields);
        const bool inverted = answer.viewer ? answer.viewer(model) : false;
        // The viewer's invert choice is kept only for the Generic kind.
        if (model.kind() == OptionsSetKind::Generic)
            fields.invertAdc = inverted;
        fields.start = model.viewedStart();
        fields.end = model.viewedEnd();
    }
    if (!answer.accept)
        return false;
    model.accept(fields);
    return true;
}

bool ScriptedConversionHost::confirmOverwrite(const QStringList &existing, bool replacesInput)
{
    overwriteQuestions.append(existing);
    overwriteReplacesInput.append(replacesInput);
    // With no scripted answer left, overwriting is allowed.
    return overwriteAnswers.isEmpty() ? true : overwriteAnswers.takeFirst();
}
