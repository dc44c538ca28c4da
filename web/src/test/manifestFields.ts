// The web manifest's fields exactly as the app ships them: the file's test and the in-shell
// check of the served copy compare against this one record.
export const MANIFEST_FIELDS = {
  name: 'zorvant',
  short_name: 'zorvant',
  description:
    'A smart dashboard for using LinkTap as a burst pipe auto-shutoff system for boats and RVs.',
  start_url: './',
  display: 'standalone',
  background_color: '#ffffff',
  theme_color: '#42b883',
  lang: 'en',
  scope: './',
} as const;
