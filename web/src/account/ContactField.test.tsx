import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ContactField, type ContactFieldProps } from './ContactField';

function field(over: Partial<ContactFieldProps> = {}) {
  const props: ContactFieldProps = {
    label: 'Mobile number',
    kind: 'phone',
    value: '+15551234567',
    verified: false,
    onSave: vi.fn(),
    onVerifyStart: vi.fn(() => Promise.resolve({ ok: true, sentTo: '+15551234567' })),
    onVerifyConfirm: vi.fn((code: string) =>
      Promise.resolve(
        code === '123456'
          ? { ok: true }
          : { ok: false, error: 'That code didn’t match — try again.' },
      ),
    ),
    onVerified: vi.fn(),
    ...over,
  };
  render(<ContactField {...props} />);
  return props;
}

const typeInto = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe('ContactField', () => {
  it('sends a code, refuses a wrong one and confirms the right one', async () => {
    let answer: (v: { ok: boolean; sentTo?: string }) => void = () => {};
    const props = field({ onVerifyStart: () => new Promise((r) => (answer = r)) });
    expect(screen.getByText('Awaiting confirmation')).toHaveAttribute(
      'title',
      "We haven't confirmed this destination yet — it won't receive alerts until it does.",
    );
    fireEvent.click(screen.getByRole('button', { name: 'Verify' }));
    expect(await screen.findByRole('button', { name: 'Sending…' })).toBeDisabled();
    answer({ ok: true, sentTo: '+1 555 123 4567' });
    await screen.findByText('Code sent to +1 555 123 4567.');
    expect(screen.getByRole('button', { name: 'Confirm' })).toBeDisabled();

    typeInto('Mobile number code', '000000');
    fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    await screen.findByText('That code didn’t match — try again.');
    expect(props.onVerified).not.toHaveBeenCalled();

    typeInto('Mobile number code', '123456');
    fireEvent.keyDown(screen.getByLabelText('Mobile number code'), { key: 'Enter' });
    await vi.waitFor(() => expect(props.onVerified).toHaveBeenCalledOnce());
    expect(screen.queryByLabelText('Mobile number code')).toBeNull();
    expect(screen.queryByText(/Code sent to/)).toBeNull();
  });

  it('says what a failed send said, else "Could not send a code."', async () => {
    field({ onVerifyStart: () => Promise.resolve({ ok: false }) });
    fireEvent.click(screen.getByRole('button', { name: 'Verify' }));
    await screen.findByText('Could not send a code.');
  });

  it('shows the badge of a verified value and offers no Verify', () => {
    field({ verified: true });
    expect(screen.getByText('✓ Verified')).toHaveAttribute(
      'title',
      'This destination confirmed it wants these alerts.',
    );
    expect(screen.queryByRole('button', { name: 'Verify' })).toBeNull();
  });

  it('edits a number under its country: refuses an invalid one, stores a "+" one as typed', async () => {
    const props = field({ value: '+353851112233' });
    expect(screen.getByText('+353 851112233')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Change' }));
    const country = screen.getByLabelText('Mobile number country code');
    expect(country).toHaveDisplayValue('+353 IE');
    expect(screen.getByLabelText('Mobile number')).toHaveValue('851112233');

    fireEvent.change(country, { target: { value: '3' } });
    expect(country).toHaveDisplayValue('+44 GB');
    typeInto('Mobile number', '0044 20 7946 0000');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getByRole('alert')).toHaveTextContent('That doesn’t look like a valid number.');
    expect(props.onSave).not.toHaveBeenCalled();

    typeInto('Mobile number', '+1 (555) 123-4567');
    fireEvent.keyDown(screen.getByLabelText('Mobile number'), { key: 'Enter' });
    expect(props.onSave).toHaveBeenCalledWith('+15551234567');
    expect(screen.queryByLabelText('Mobile number country code')).toBeNull();
  });

  it('Escape cancels the editor; an empty save clears the value', () => {
    const props = field({ kind: 'handle', label: 'Address', value: 'me@x.test' });
    fireEvent.click(screen.getByRole('button', { name: 'Change' }));
    typeInto('Address', 'other@x.test');
    fireEvent.keyDown(screen.getByLabelText('Address'), { key: 'Escape' });
    expect(props.onSave).not.toHaveBeenCalled();
    expect(screen.getByText('me@x.test')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: 'Change' }));
    typeInto('Address', '   ');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(props.onSave).toHaveBeenCalledWith('');
  });

  it('offers "Add" and no badge without a value', () => {
    field({ value: '' });
    expect(screen.getByText('Not set')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Add' })).toBeInTheDocument();
    expect(screen.queryByText('Awaiting confirmation')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Verify' })).toBeNull();
  });
});
